// RTF export as the pages look: every item in a frame positioned on the paper, each page a
// section of its own paper size without margins. Texts keep their font, colour and alignment;
// a frame or fill on a text's rectangle becomes that text's border or shading; pictures, and
// drawings RTF cannot express (slanted lines, shapes, bar codes, turned text), are embedded as
// PNG pictures.
#pragma once
#include "ExportOptions.h"
#include "pages/PreparedPages.h"

namespace rpt {

// Writes the document (see ExportOptions) and opens it when asked.
void exportRtf(const PreparedReport& report, const ExportOptions& options);

}  // namespace rpt

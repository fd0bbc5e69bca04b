// The one check for a file name that comes from outside (a row, a document, a caller, a script)
// and is put into a folder: it must name one entry of that folder, never a path.
#pragma once
#include <QString>

// Whether name is one file name: not empty, not "." or "..", and without "/", "\" (a folder
// separator in the platform's paths, which scripts and stored rows use) or a NUL character (the
// system would end the name there, so the name checked would not be the name used). Two dots
// inside a name ("a..b", "..a") make a plain name: only a whole ".." part leads out of a folder.
bool IsPlainFileName(const QString& name);

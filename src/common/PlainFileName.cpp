// The file-name check shared by every layer that puts a name from outside into a folder.
#include "PlainFileName.h"

bool IsPlainFileName(const QString& name) {
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(u'\\') &&
           !name.contains(QChar(0));
}

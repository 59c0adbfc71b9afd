#pragma once

#include <QByteArray>

namespace np {

// The page's words come from the message catalogue, in Chinese, filled in as the files are
// served: in the HTML each {{Name}} (or {{Name|detail}}) becomes the text of the entry called
// Name, escaped for HTML; in the script `/*catalogue*/ {}` becomes an object of the texts the
// script uses, keyed by their names. A name the catalogue does not hold is left as it is.
QByteArray FillPageTexts(const QByteArray& html);
QByteArray FillScriptTexts(const QByteArray& script);

}  // namespace np

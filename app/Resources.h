#pragma once
// The program's compiled-in resources.

#include <QIcon>

namespace pg {
// The application icon, 32x32.
QIcon LoadAppIcon();
} // namespace pg

#include "app/Resources.h"

// The resources live in a static library: nothing would pull them into the
// program unless someone asks for them by name.
static void InitPagegathererResources() {
    Q_INIT_RESOURCE(pagegatherer);
}

namespace pg {

QIcon LoadAppIcon() {
    static const bool initialised = [] {
        InitPagegathererResources();
        return true;
    }();
    (void)initialised;
    // Drawn sizes: a title bar and a task switcher each get a sharp one
    // instead of a scaled blur.
    QIcon icon;
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/pagegatherer-%1.png").arg(size), QSize(size, size));
    return icon;
}

} // namespace pg

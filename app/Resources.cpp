#include "app/Resources.h"

// The resources live in a static library: nothing would pull them into the
// program unless someone asks for them by name.
static void InitPagegathererResources() { Q_INIT_RESOURCE(pagegatherer); }

namespace pg {

QIcon LoadAppIcon() {
    static const bool initialised = [] {
        InitPagegathererResources();
        return true;
    }();
    (void)initialised;
    return QIcon(QStringLiteral(":/pagegatherer.png"));
}

} // namespace pg

#include "app/WindowMain.h"

#include <cstdio>

namespace pg {
int WindowMain(int, char**) {
    std::printf("Pagegatherer %s: the window is not built yet; see --console.\n", PG_VERSION);
    return 0;
}
} // namespace pg

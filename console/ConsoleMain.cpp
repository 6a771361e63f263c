#include "console/ConsoleMain.h"

#include <cstdio>

namespace pg {
int ConsoleMain(int, char**) {
    std::printf("Pagegatherer %s\n", PG_VERSION);
    return 0;
}
} // namespace pg

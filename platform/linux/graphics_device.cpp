/*
 * Searches the two device folders by entry name alone, opening no device, and stops at the first
 * match.
 */
#include "platform/linux/graphics_device.h"

#include <dirent.h>

#include <cstring>
#include <string>

namespace snow {

bool has_graphics_device() {
    for (const char* dir : {"/dev/dri", "/dev"}) {
        DIR* d = opendir(dir);
        // A folder that cannot be opened counts as empty.
        if (!d) continue;
        bool found = false;
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The prefixes count only in /dev/dri, where card0 matches.
            if ((std::strcmp(dir, "/dev/dri") == 0 && (name.rfind("card", 0) == 0 || name.rfind("renderD", 0) == 0)) ||
                name == "nvidiactl") {
                found = true;
                break;
            }
        }
        // The break leaves only the inner loop, so a match closes the folder too.
        closedir(d);
        if (found) return true;
    }
    return false;
}

}  // namespace snow

#include "linewarden/monitors/OutOfSight.h"

namespace linewarden {

std::string outOfSightReason(platform::WindowPresence why) {
    switch (why) {
        case platform::WindowPresence::covered: return "another window lies over the part of it that is read";
        case platform::WindowPresence::elsewhere: return "it is on a workspace or in a tab that is not shown";
        case platform::WindowPresence::locked: return "the screen is locked";
        case platform::WindowPresence::blanked: return "the screen is blanked";
        default: return "it is not shown";
    }
}

void SightLog::outOfSight(platform::Console& console, const std::string& window, platform::WindowPresence why) {
    if (out_ && out_->window == window && out_->why == why) return;
    out_ = Out{window, why};
    console.err("[Scan] " + window + " cannot be seen (" + outOfSightReason(why) +
                "): the status stays as it is until it can be seen again\n");
}

void SightLog::inSight(platform::Console& console) {
    if (!out_) return;
    console.err("[Scan] " + out_->window + " can be seen again\n");
    out_.reset();
}

}  // namespace linewarden

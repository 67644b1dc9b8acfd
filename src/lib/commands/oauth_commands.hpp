#pragma once

// Sign-in loopback and Apple re-authorisation.

#include "lib/commands/common.hpp"

namespace quillora::lib {

Answer start_oauth_loopback(App& app, OAuthAccess& oauth);   // async
Answer cancel_oauth_loopback(App& app, OAuthAccess& oauth);  // sync
Answer apple_reauthorize(App& app);                          // async

}  // namespace quillora::lib

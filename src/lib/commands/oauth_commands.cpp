#include "lib/commands/oauth_commands.hpp"

namespace quillora::lib {

Answer start_oauth_loopback(App&, OAuthAccess&) { return not_available_yet(); }
Answer cancel_oauth_loopback(App&, OAuthAccess&) { return not_available_yet(); }
Answer apple_reauthorize(App&) { return not_available_yet(); }

}  // namespace quillora::lib

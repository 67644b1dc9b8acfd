#pragma once

#include <string_view>

namespace quillora::ota {

// Whether an update may be downloaded from `url`: an absolute https URL
// without user name or password, on port 443 (written or implied), whose host
// is exactly `web_host` or "www." followed by it.
bool is_allowed_update_url(std::string_view url, std::string_view web_host);

}  // namespace quillora::ota

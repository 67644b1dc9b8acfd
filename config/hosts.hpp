#pragma once

// Host names of the services the program talks to. They are build settings:
// the content security policy, the HTTP allow list, the update endpoint and
// the interface's cloud client all take them from here.

namespace quillora::config::hosts {

// The hosted backend (its HTTPS origin and the same host over wss).
inline constexpr const char* kBackend = "api.quillora-cloud.example";
// The maker's API host and its two regional API hosts: the backend's three
// alternative endpoints.
inline constexpr const char* kApi = "api.quillora.example";
inline constexpr const char* kApiRegion1 = "api-eu.quillora.example";
inline constexpr const char* kApiRegion2 = "api-ap.quillora.example";
// The maker's download site (bare; "www." + it is the same site).
inline constexpr const char* kDownloads = "quillora.example";
// The public AI service the user may reach with a key of their own (its
// balance and chat completion endpoints only).
inline constexpr const char* kPublicAi = "api.deepseek.com";
// The server the README starts on this computer (the backend's default
// address), which the program tries when no server is chosen.
inline constexpr const char* kLocalServer = "https://127.0.0.1:8443";
// The framework's IPC origin on the localhost domain.
inline constexpr const char* kIpcOrigin = "http://ipc.localhost";
// The development server.
inline constexpr const char* kDevServerHost = "127.0.0.1";
inline constexpr int kDevServerPort = 1420;

}  // namespace quillora::config::hosts

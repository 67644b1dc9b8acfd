// Edge functions: account deletion and the AI proxies, which forward to an
// OpenAI-compatible endpoint from the configuration.
#include <iostream>

#include <curl/curl.h>

#include "app.hpp"

namespace quillora::backend {
namespace {

// 32 MiB, checked on the request as sent. Base64 turns 3 bytes into 4, so a picture or recording
// can be about 24 MiB before encoding.
constexpr std::size_t kFunctionBodyLimit = 32 * 1024 * 1024;
// Bounds the whole exchange, from connecting to the last byte of the answer. post blocks its
// thread for that long at worst.
constexpr long kUpstreamTimeoutSeconds = 60;

// Gives every refusal here the error shape of the Functions area. It returns void, so a handler
// can write `return fail(...)` and stop.
void fail(http::Response& res, int status, const std::string& code, const std::string& message) {
    reply_error(res, Area::Functions, status, code, message);
}

// What post brings back. A non-empty error means the transfer failed, and status may then still be
// 0, so readers check error first. An HTTP refusal such as 500 leaves error empty and shows only
// in status.
struct Upstream {
    long status = 0;
    std::string body;
    std::string error;
};

// libcurl calls this once for each piece that arrives, so it appends. Returning any count other
// than size * n would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

// One POST to the configured AI service. `form` sends the audio as multipart.
Upstream post(const std::string& url, const std::string& key, const std::string& json, const std::string* audio,
              const std::string& model) {
    Upstream up;
    CURL* curl = curl_easy_init();
    if (!curl) {
        up.error = "cannot start a request";
        return up;
    }
    curl_slist* headers = nullptr;
    std::string auth = "Authorization: Bearer " + key;
    headers = curl_slist_append(headers, auth.c_str());
    curl_mime* mime = nullptr;
    // The audio pointer picks the format. With audio, json is not JSON but a plain language code
    // such as "en", and model becomes a form field. Without it, json is the finished body and
    // model is not used, since chat_body has already put the model inside.
    if (audio) {
        mime = curl_mime_init(curl);
        curl_mimepart* part = curl_mime_addpart(mime);
        curl_mime_name(part, "file");
        // A part with a filename is sent as a file upload rather than as an ordinary form field.
        curl_mime_filename(part, "recording.wav");
        curl_mime_type(part, "audio/wav");
        curl_mime_data(part, audio->data(), audio->size());
        part = curl_mime_addpart(mime);
        curl_mime_name(part, "model");
        curl_mime_data(part, model.c_str(), CURL_ZERO_TERMINATED);
        // An empty language leaves the field out altogether instead of sending it blank.
        if (!json.empty()) {
            part = curl_mime_addpart(mime);
            curl_mime_name(part, "language");
            curl_mime_data(part, json.c_str(), CURL_ZERO_TERMINATED);
        }
        curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
    } else {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        // libcurl keeps this pointer and does not copy the text, so json must stay alive and
        // unchanged until curl_easy_perform returns.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, json.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(json.size()));
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &up.body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kUpstreamTimeoutSeconds);
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process
    // while other threads are at work.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A configured address with another scheme, such as file, fails here as a transfer error
    // instead of being opened.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    CURLcode rc = curl_easy_perform(curl);
    // Only transport failures land here. Since CURLOPT_FAILONERROR is not set, a 4xx or 5xx answer
    // still counts as CURLE_OK and is judged later by its status.
    if (rc != CURLE_OK) up.error = curl_easy_strerror(rc);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &up.status);
    // The handle only borrows the form and the header list, so both are freed after the transfer
    // has ended.
    if (mime) curl_mime_free(mime);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return up;
}

// Drops trailing slashes from the base so that exactly one separates the two: "api/v1//" and
// "/chat/completions" give "api/v1/chat/completions". The tail must bring its own leading slash.
std::string join_url(std::string base, const std::string& tail) {
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + tail;
}

// Answers the upstream reply as it came when it is JSON; anything else is a 502.
void relay(http::Response& res, const Upstream& up) {
    // The libcurl text goes to the log only; the client gets a general message.
    if (!up.error.empty()) {
        std::cerr << "AI service unreachable: " << up.error << "\n";
        return fail(res, 502, "upstream_unreachable", "The AI service could not be reached.");
    }
    // Parsed before the status is looked at, so an HTML error page is reported as upstream_invalid
    // whatever its status, even 429.
    auto parsed = parse_strict_json(up.body);
    if (!parsed) return fail(res, 502, "upstream_invalid", "The AI service answered something that is not JSON.");
    if (up.status < 200 || up.status >= 300) {
        // 429 passes through so that the client can tell it should slow down. Any other refusal
        // becomes 502: an upstream 401 concerns the server's key and must not look like a failed
        // sign-in of the caller.
        return fail(res, up.status == 429 ? 429 : 502, "upstream_error",
                    "The AI service refused the request (HTTP " + std::to_string(up.status) + ").");
    }
    reply_json(res, 200, *parsed);
}

// Builds a new request from the known fields instead of forwarding the caller's object. A model or
// stream field sent by the client is thereby dropped, and the configured model is used. One
// malformed message rejects the whole list.
std::optional<Json> chat_body(const Json& in, const std::string& model) {
    if (!in.contains("messages") || !in["messages"].is_array() || in["messages"].empty()) return std::nullopt;
    Json out = {{"model", model}, {"messages", Json::array()}};
    for (const auto& m : in["messages"]) {
        // value() with a null default makes a missing role fail the string test instead of
        // throwing. content only has to be present; its type is left open because it may be text
        // or a list of parts.
        if (!m.is_object() || !m.value("role", Json()).is_string() || !m.contains("content")) return std::nullopt;
        std::string role = m["role"];
        if (role != "system" && role != "user" && role != "assistant") return std::nullopt;
        out["messages"].push_back({{"role", role}, {"content", m["content"]}});
    }
    // These options are optional: one of the wrong type, such as a maxTokens of "100" or 1.5, is
    // left out without an error.
    if (in.contains("temperature") && in["temperature"].is_number()) out["temperature"] = in["temperature"];
    if (in.contains("maxTokens") && in["maxTokens"].is_number_integer()) out["max_tokens"] = in["maxTokens"];
    if (in.value("responseFormat", Json()) == "json_object") out["response_format"] = {{"type", "json_object"}};
    return out;
}

// Checks the configuration, rebuilds the body with chat_body, then hands the result of post
// straight to relay, which writes the answer in success and failure alike.
void deepseek_proxy(App& app, const Json& body, http::Response& res) {
    if (app.config.ai_url.empty()) return fail(res, 501, "not_configured", "The AI service is not configured on this server.");
    auto out = chat_body(body, app.config.ai_model);
    if (!out) return fail(res, 400, "invalid_request", "messages must be a list of {role, content}");
    relay(res, post(join_url(app.config.ai_url, "/chat/completions"), app.config.ai_key, out->dump(), nullptr, ""));
}

// Works like deepseek_proxy but uses the vision model and adds one picture to the messages. The
// picture comes in its own fields, mimeType and imageBase64, and a messages list is still
// required.
void gemini_proxy(App& app, const Json& body, http::Response& res) {
    if (app.config.ai_url.empty()) return fail(res, 501, "not_configured", "The AI service is not configured on this server.");
    Json mime = body.value("mimeType", Json());
    Json image = body.value("imageBase64", Json());
    static const std::set<std::string> types = {"image/jpeg", "image/png", "image/webp", "image/gif"};
    if (!mime.is_string() || !types.contains(mime.get<std::string>()) || !image.is_string() || image.get<std::string>().empty()) {
        return fail(res, 400, "invalid_request", "mimeType and imageBase64 are required");
    }
    // Decoded only to check it; the picture is forwarded in its original base64 text.
    if (!base64_decode(image.get<std::string>())) return fail(res, 400, "invalid_request", "imageBase64 is not base64");
    auto out = chat_body(body, app.config.ai_vision_model);
    if (!out) return fail(res, 400, "invalid_request", "messages must be a list of {role, content}");
    // The picture travels with the last user message, as the vision format wants it.
    Json& messages = (*out)["messages"];
    // Each user message overwrites the pointer, so the last one wins: for system, user, assistant,
    // user it ends on the fourth. It points into the array, so nothing may be appended to messages
    // while it is in use.
    Json* last_user = nullptr;
    for (auto& m : messages) {
        if (m["role"] == "user") last_user = &m;
    }
    Json picture = {{"type", "image_url"},
                    {"image_url", {{"url", "data:" + mime.get<std::string>() + ";base64," + image.get<std::string>()}}}};
    if (last_user) {
        Json text = (*last_user)["content"];
        Json parts = Json::array();
        // Plain text has to become a text part, because a message that holds a picture needs a
        // list of parts. Content that is already a list keeps its parts, and the picture is added
        // at the end.
        if (text.is_string()) parts.push_back({{"type", "text"}, {"text", text}});
        else if (text.is_array()) parts = text;
        parts.push_back(picture);
        (*last_user)["content"] = parts;
    } else {
        // With no user message, for instance a system prompt alone, the picture gets a user
        // message of its own.
        messages.push_back({{"role", "user"}, {"content", Json::array({picture})}});
    }
    relay(res, post(join_url(app.config.ai_url, "/chat/completions"), app.config.ai_key, out->dump(), nullptr, ""));
}

// Decodes the recording and uploads it as a form. Failures go through relay, but a success is cut
// down to its text field, so nothing else the service returns reaches the client.
void transcribe(App& app, const Json& body, http::Response& res) {
    if (app.config.asr_url.empty()) {
        return fail(res, 501, "not_configured", "The transcription service is not configured on this server.");
    }
    Json audio = body.value("audio", Json());
    if (!audio.is_string()) return fail(res, 400, "invalid_request", "audio is required");
    auto bytes = base64_decode(audio.get<std::string>());
    if (!bytes || bytes->empty()) return fail(res, 400, "invalid_request", "audio is not base64");
    std::string language;
    if (body.value("locale", Json()).is_string()) {
        // Keeps the language and drops the region: "en-US" gives "en". Without a locale the string
        // stays empty and post omits the field.
        language = body["locale"].get<std::string>().substr(0, 2);
        for (char c : language) {
            if (!std::isalpha(static_cast<unsigned char>(c))) language.clear();
        }
    }
    Upstream up = post(join_url(app.config.asr_url, "/audio/transcriptions"), app.config.asr_key, language, &*bytes,
                       app.config.asr_model);
    // relay can only write an error here, since its 200 branch needs an empty error and a 2xx
    // status.
    if (!up.error.empty() || up.status < 200 || up.status >= 300) return relay(res, up);
    auto parsed = parse_strict_json(up.body);
    if (!parsed || !parsed->is_object() || !parsed->value("text", Json()).is_string()) {
        return fail(res, 502, "upstream_invalid", "The transcription service answered without text.");
    }
    reply_json(res, 200, {{"text", (*parsed)["text"]}});
}

// The account's rows in every table: removed where the account owns them or
// its reference removes them, but only cleared where the schema says the row
// outlives the account (authorship of something shared: `on delete set null`).
std::expected<void, DbError> forget_account_rows(Transaction& tx, const Catalog& catalog, const std::string& id) {
    for (const auto& [name, t] : catalog.tables) {
        std::vector<std::string> cols = t.user_columns;
        // The owner column may already be among the user columns; the check avoids running the
        // same statement twice.
        if (!t.owner_column.empty() && std::find(cols.begin(), cols.end(), t.owner_column) == cols.end()) {
            cols.push_back(t.owner_column);
        }
        std::string table = "public." + quote_ident(name);
        for (const auto& col : cols) {
            // The id is bound as text and cast to the column's own type, so uuid and text columns
            // both match. A column absent from types would make at() throw.
            std::string match = quote_ident(col) + " = $1::" + t.types.at(col);
            auto kept = t.kept_user_columns.find(col);
            std::string sql;
            if (kept == t.kept_user_columns.end()) {
                sql = "delete from " + table + " where " + match;
            } else {
                sql = "update " + table + " set " + quote_ident(col) + " = " + (kept->second == 'n' ? "null" : "default") +
                      " where " + match;
            }
            // The first failure ends the loop. The caller then returns without committing, so no
            // partial removal is committed.
            if (auto r = tx.exec(sql, {id}); !r) return std::unexpected(r.error());
        }
    }
    return {};
}

// Removes all database rows in one transaction, then the stored bytes. The account must be named
// in the body as well as proven by the sign-in.
void delete_account(App& app, const Caller& caller, const Json& body, http::Response& res) {
    Json expected = body.value("expectedSupabaseUserId", Json());
    if (!expected.is_string() || !is_uuid(expected.get<std::string>())) {
        return fail(res, 400, "invalid_request", "expectedSupabaseUserId is required");
    }
    // Lowercased before comparing, so an id sent in capitals still matches the caller's.
    std::string id = lower_ascii(expected.get<std::string>());
    if (id != caller.user_id) return fail(res, 403, "forbidden", "An account can only delete itself.");
    const Catalog& catalog = app.catalog;
    auto tx = Transaction::begin(app.pool);
    if (!tx) return reply_db_error(res, tx.error());
    if (auto r = forget_account_rows(*tx, catalog, id); !r) return reply_db_error(res, r.error());
    // The versions are returned by the delete itself, since after it no row is left to look them
    // up from.
    auto objects = tx->exec("delete from storage.objects where owner = $1::uuid returning version::text", {id});
    if (!objects) return reply_db_error(res, objects.error());
    // Returning the id makes the row count tell whether the account existed: 1 row answers ok as
    // true, 0 rows answers it as false, still with status 200.
    auto user = tx->exec("delete from auth.users where id = $1::uuid returning id", {id});
    if (!user) return reply_db_error(res, user.error());
    if (auto c = tx->commit(); !c) return reply_db_error(res, c.error());
    // The bytes go only once the rows that named them are gone for good.
    std::vector<std::string> versions;
    for (int i = 0; i < objects->rows(); ++i) versions.push_back(objects->get(i, 0));
    remove_versions(app, versions);
    // An explicit null counts as absent and gives appleRevoked null. Any other value gives false,
    // as nothing is revoked here.
    bool apple = body.contains("apple") && !body["apple"].is_null();
    reply_json(res, 200, {{"ok", user->rows() == 1}, {"supabaseDeleted", user->rows() == 1},
                          {"appleRevoked", apple ? Json(false) : Json(nullptr)}});
}

}  // namespace

// The gates run in a fixed order: sign-in, method, body, function name, consent. Nothing is read
// from the body before the caller is known to be a signed-in user.
void handle_functions(App& app, const http::Request& req, http::Response& res, const std::string& name) {
    auto caller = authenticate(app, req);
    if (!caller) return fail(res, auth_failure_status(res, caller.error()), "unauthorized", caller.error());
    if (caller->user_id.empty()) return fail(res, 401, "unauthorized", "Functions answer signed-in users only");
    if (req.method != "POST") return fail(res, 405, "method_not_allowed", "Functions are called with POST");
    auto body = read_body(req, kFunctionBodyLimit);
    if (!body) {
        if (body.error() == "too_large") return fail(res, 413, "too_large", "Request body is too large");
        return fail(res, 400, "invalid_json", "The body is not valid JSON");
    }
    if (!body->is_object()) return fail(res, 400, "invalid_json", "A JSON object is required");
    // Dispatched ahead of the consent check, so deleting an account never depends on agreeing to
    // AI use.
    if (name == "delete-account") return delete_account(app, *caller, *body, res);
    bool ai = name == "deepseek-proxy" || name == "gemini-proxy" || name == "tencent-asr";
    // Unknown names stop here with 404, before consent is asked for. That leaves transcribe as the
    // only possibility on the last line.
    if (!ai) return fail(res, 404, "not_found", "Function not found");
    // The user's data goes to the AI service only with the consent the program states.
    if (req.get_header_value("X-Quillora-AI-Consent") != "1") {
        return fail(res, 403, "consent_required", "AI requests need the user's consent.");
    }
    if (name == "deepseek-proxy") return deepseek_proxy(app, *body, res);
    if (name == "gemini-proxy") return gemini_proxy(app, *body, res);
    transcribe(app, *body, res);
}

}  // namespace quillora::backend

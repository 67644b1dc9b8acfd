// Workspace saves that send only what changed against saves of the whole
// text: over random sequences of edits (records replaced, put in, taken out,
// moved and repeated; texts outside ASCII, surrogate escapes whole and lone;
// texts refused in the middle; the kept text lost or replaced by another
// page), the file stored and every answer are the same either way.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "framework/headless.hpp"
#include "framework/text_delta.hpp"
#include "lib/commands/storage_commands.hpp"
#include "storage/workspace.hpp"
#include "support/temp_home.hpp"

using namespace quillora;
using namespace quillora::lib;
using framework::KeptText;
using framework::TextDelta;

namespace {

framework::App& app() {
    static framework::App* instance = [] {
        framework::Builder builder;
        return *framework::HeadlessApp::build(builder, framework::AppContext{});
    }();
    return *instance;
}

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::string stored(const test::TempHome& home) {
    std::ifstream in(home.app() / "workspace-v2.json", std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The host's side: the text kept after a save the command took, rebuilt from
// for a delta, forgotten after any failure; the command given the whole text.
struct Channel {
    std::optional<KeptText> kept;

    Answer save(StorageAccess& storage, const std::optional<TextDelta>& delta, const Bytes& body) {
        if (!delta) {
            kept.reset();
            return write_workspace_text(app(), storage, body);
        }
        auto text = std::make_shared<std::string>();
        auto rebuilt = framework::rebuild_text(*delta, kept ? &*kept : nullptr, body,
                                               {storage::kWorkspaceLimit, storage::kWorkspaceTooLarge}, *text);
        if (!rebuilt) {
            kept.reset();
            return std::unexpected(rebuilt.error());
        }
        Answer answer = write_workspace_text(
            app(), storage, std::span(reinterpret_cast<const std::uint8_t*>(text->data()), text->size()));
        if (answer)
            kept = KeptText{delta->save, text};
        else
            kept.reset();
        return answer;
    }

    // A read the page names: the text answered is kept as the base of its first save.
    std::expected<Bytes, std::string> read(StorageAccess& storage, const std::string& id) {
        auto text = read_workspace_text(app(), storage);
        if (!text) {
            kept.reset();
            return std::unexpected(text.error());
        }
        Bytes answered(text->begin(), text->end());
        kept = KeptText{id, std::make_shared<const std::string>(std::move(*text))};
        return answered;
    }
};

// The page's first save after a read: the common beginning and end of its
// text and the text read, the bytes between sent new.
TextDelta delta_from_read(const Bytes& text, const Bytes& base, std::string save, std::string base_id) {
    const std::size_t most = std::min(text.size(), base.size());
    std::size_t head = 0;
    while (head < most && text[head] == base[head]) ++head;
    std::size_t tail = 0;
    while (tail < most - head && text[text.size() - 1 - tail] == base[base.size() - 1 - tail]) ++tail;
    TextDelta delta{std::move(save), std::move(base_id), {0, 0, head, text.size() - head - tail}};
    delta.runs.insert(delta.runs.end(), {base.size() - tail, tail, 0});
    return delta;
}

// The page's side: a document of records, written as one text whose parts
// that did not change are copied from the last text in runs, as the page's
// writer does; a delta when the host keeps that last text, else whole.
class Page {
public:
    std::vector<std::string> records;
    std::string head = R"({"version":2,"owner":"guest","accounts":{"guest":{"tasks":[)";
    std::string tail = R"(]}},"settings":{"locale":"en"}})";

    // The text, and its delta from the last text.
    std::pair<Bytes, TextDelta> write() {
        Bytes out;
        std::vector<std::uint64_t> copies;  // out position, last position, length
        std::map<std::string, std::pair<std::size_t, std::size_t>> places;
        const auto copy = [&](std::size_t from, std::size_t length) {
            const std::size_t at = out.size();
            out.insert(out.end(), m_last.begin() + from, m_last.begin() + from + length);
            if (!copies.empty() && copies[copies.size() - 3] + copies.back() == at &&
                copies[copies.size() - 2] + copies.back() == from)
                copies.back() += length;
            else
                copies.insert(copies.end(), {at, from, length});
        };
        const auto put = [&](std::string_view text) {
            out.insert(out.end(), text.begin(), text.end());
        };
        const auto part = [&](const std::string& text) {
            const std::size_t at = out.size();
            if (auto was = m_places.find(text); was != m_places.end()) copy(was->second.first, was->second.second);
            else put(text);
            places.emplace(text, std::make_pair(at, text.size()));
        };
        part(head);
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i > 0) put(",");
            part(records[i]);
        }
        part(tail);
        TextDelta delta{"save-" + std::to_string(++m_count), m_last_id, {}};
        std::size_t at = 0;
        for (std::size_t i = 0; i < copies.size(); i += 3) {
            delta.runs.insert(delta.runs.end(), {copies[i] - at, copies[i + 1], copies[i + 2]});
            at = copies[i] + copies[i + 2];
        }
        delta.runs.push_back(out.size() - at);
        m_last = out;
        m_places = std::move(places);
        m_last_id = delta.save;
        return {std::move(out), std::move(delta)};
    }

private:
    Bytes m_last;
    std::map<std::string, std::pair<std::size_t, std::size_t>> m_places;
    std::string m_last_id = "none";
    int m_count = 0;
};

// The new bytes of a text under its delta's runs.
Bytes fresh_bytes(const Bytes& text, const TextDelta& delta) {
    Bytes fresh;
    std::size_t at = 0;
    for (std::size_t i = 0; i < delta.runs.size(); i += 3) {
        fresh.insert(fresh.end(), text.begin() + at, text.begin() + at + delta.runs[i]);
        at += delta.runs[i];
        if (i + 2 < delta.runs.size()) at += delta.runs[i + 2];
    }
    return fresh;
}

std::string random_text(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "a", "Task ", "é", "買牛奶", "✓", "\xF0\x9F\x98\x80", R"(\ud83d\ude00)", R"(\ud83d)", R"(\ude00x)",
        R"(\")", R"(\\)", R"(\n)", R"(\u00e9)", " ", "0", "—"};
    std::string text;
    for (int n = std::uniform_int_distribution(0, 6)(rng); n > 0; --n)
        text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
    return text;
}

std::string random_record(std::mt19937& rng, int id) {
    return R"({"id":"t)" + std::to_string(id) + R"(","title":")" + random_text(rng) + R"(","done":)" +
           (rng() % 2 ? "true" : "false") + R"(,"n":)" + std::to_string(rng() % 1000) + "}";
}

}  // namespace

TEST(WorkspaceDelta, StoresWhatTheWholeTextStoresOverRandomEdits) {
    int deltas_taken = 0, deltas_refused = 0, refusals = 0;
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        std::mt19937 rng(seed);
        test::TempHome whole_home;
        test::TempHome delta_home;
        StorageAccess whole_storage, delta_storage;
        Channel channel;
        std::optional<std::string> host_keeps;
        Page page;
        int next_id = 0;
        for (int i = 0; i < 12; ++i) page.records.push_back(random_record(rng, next_id++));
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", step " + std::to_string(step));
            auto& records = page.records;
            const auto at = [&] { return std::uniform_int_distribution<std::size_t>(0, records.size())(rng); };
            std::string saved_head = page.head;
            switch (rng() % 9) {
                case 0:  // replaced
                    if (!records.empty()) records[at() % records.size()] = random_record(rng, next_id++);
                    break;
                case 1:  // put in
                    records.insert(records.begin() + static_cast<std::ptrdiff_t>(at()), random_record(rng, next_id++));
                    break;
                case 2:  // taken out
                    if (!records.empty()) records.erase(records.begin() + static_cast<std::ptrdiff_t>(at() % records.size()));
                    break;
                case 3:  // moved
                    if (records.size() > 1) {
                        auto moved = records[at() % records.size()];
                        std::erase(records, moved);
                        records.insert(records.begin() + static_cast<std::ptrdiff_t>(at()), moved);
                    }
                    break;
                case 4:  // repeated
                    if (!records.empty()) records.insert(records.begin() + static_cast<std::ptrdiff_t>(at()), records[at() % records.size()]);
                    break;
                case 5: {  // a text the host refuses, or takes in spite of its faults, as a whole save would
                    static const std::vector<std::string> heads = {
                        R"({"version":3,"accounts":{"guest":{"tasks":[)", R"({"version":2,"version":2,"accounts":{"guest":{"tasks":[)",
                        "{\"version\":2,\"bad\":\"\xff\",\"accounts\":{\"guest\":{\"tasks\":[",
                        R"({"version":2,"accounts":{"guest":{"tasks":[[)", R"({"version":2, "accounts" : {"guest":{"tasks":[)"};
                    page.head = heads[rng() % heads.size()];
                    break;
                }
                case 6:  // the host lost the kept text (a new start, a failure of its own)
                    channel.kept.reset();
                    break;
                case 7:  // another page's save in between
                    channel.kept = KeptText{"other", std::make_shared<const std::string>(R"({"version":2})")};
                    break;
                default:  // a title changed in place
                    if (!records.empty()) {
                        auto& record = records[at() % records.size()];
                        record.insert(record.find("\",\"done\""), random_text(rng));
                    }
            }
            auto [text, delta] = page.write();
            page.head = saved_head;

            whole_home.export_to_process();
            const Answer whole = write_workspace_text(app(), whole_storage, text);
            const std::string whole_file = stored(whole_home);

            delta_home.export_to_process();
            Answer sent = std::unexpected(std::string("not sent"));
            const std::string sent_id = delta.save;
            bool resend = true;
            if (host_keeps && delta.base == *host_keeps) {
                host_keeps.reset();
                sent = channel.save(delta_storage, delta, fresh_bytes(text, delta));
                resend = !sent && sent.error().starts_with(framework::kDeltaRefused);
                if (resend) ++deltas_refused;
                else ++deltas_taken;
            }
            if (resend) sent = channel.save(delta_storage, TextDelta{sent_id, std::nullopt, {}}, text);
            host_keeps.reset();
            if (sent) host_keeps = sent_id;
            else ++refusals;

            ASSERT_EQ(sent.has_value(), whole.has_value()) << (whole ? sent.error() : whole.error());
            if (!whole) {
                EXPECT_EQ(sent.error(), whole.error());
            }
            ASSERT_EQ(stored(delta_home), whole_file);
        }
    }
    // Every path was taken, many times.
    EXPECT_GT(deltas_taken, 100);
    EXPECT_GT(deltas_refused, 20);
    EXPECT_GT(refusals, 20);
}

TEST(WorkspaceDelta, FirstSaveAfterAReadStoresWhatTheWholeTextStores) {
    int deltas_taken = 0, deltas_refused = 0, refusals = 0, changed_behind = 0;
    static const std::vector<std::string> edits = {
        "", "x", "é", "買牛奶", R"(\ud83d)", R"(\")", ",", "}", R"(,{"id":"new","title":"put in"})", "\xff"};
    for (const unsigned seed : {11u, 12u, 13u, 14u, 15u, 16u}) {
        std::mt19937 rng(seed);
        test::TempHome whole_home;
        test::TempHome delta_home;
        StorageAccess whole_storage, delta_storage;
        for (int round = 0; round < 25; ++round) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
            // Both start from the same stored file, written whole by an earlier session.
            Page earlier;
            for (int i = 0; i < 10; ++i) earlier.records.push_back(random_record(rng, i));
            const Bytes stored_text = earlier.write().first;
            whole_home.export_to_process();
            ASSERT_TRUE(write_workspace_text(app(), whole_storage, stored_text));
            delta_home.export_to_process();
            ASSERT_TRUE(write_workspace_text(app(), delta_storage, stored_text));

            // The page reads (the host keeps the answer), then edits the document it read.
            Channel channel;
            const std::string read_id = "read-" + std::to_string(round);
            auto read = channel.read(delta_storage, read_id);
            ASSERT_TRUE(read) << read.error();
            Bytes text = *read;
            for (int n = std::uniform_int_distribution(1, 2)(rng); n > 0; --n) {
                const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
                const std::size_t cut = std::min<std::size_t>(text.size() - at, rng() % 4);
                const std::string& put = edits[rng() % edits.size()];
                text.erase(text.begin() + static_cast<std::ptrdiff_t>(at),
                           text.begin() + static_cast<std::ptrdiff_t>(at + cut));
                text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), put.begin(), put.end());
            }
            switch (rng() % 4) {
                case 0: {  // another process changed the file between the read and the save
                    Page other;
                    other.records.push_back(random_record(rng, 99));
                    const Bytes changed = other.write().first;
                    whole_home.export_to_process();
                    ASSERT_TRUE(write_workspace_text(app(), whole_storage, changed));
                    delta_home.export_to_process();
                    ASSERT_TRUE(write_workspace_text(app(), delta_storage, changed));
                    ++changed_behind;
                    break;
                }
                case 1:  // another page of this window read or saved in between
                    channel.kept = KeptText{"other", std::make_shared<const std::string>(R"({"version":2})")};
                    break;
                default:
                    break;
            }

            whole_home.export_to_process();
            const Answer whole = write_workspace_text(app(), whole_storage, text);
            const std::string whole_file = stored(whole_home);

            delta_home.export_to_process();
            const TextDelta delta = delta_from_read(text, *read, "first", read_id);
            Answer sent = channel.save(delta_storage, delta, fresh_bytes(text, delta));
            if (!sent && sent.error().starts_with(framework::kDeltaRefused)) {
                ++deltas_refused;
                sent = channel.save(delta_storage, TextDelta{"first", std::nullopt, {}}, text);
            } else {
                ++deltas_taken;
            }
            if (!sent) ++refusals;
            ASSERT_EQ(sent.has_value(), whole.has_value()) << (whole ? sent.error() : whole.error());
            if (!whole) {
                EXPECT_EQ(sent.error(), whole.error());
            }
            ASSERT_EQ(stored(delta_home), whole_file);
        }
    }
    EXPECT_GT(deltas_taken, 60);
    EXPECT_GT(deltas_refused, 20);
    EXPECT_GT(refusals, 20);
    EXPECT_GT(changed_behind, 20);
}

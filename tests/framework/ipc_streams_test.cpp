#include "framework/ipc_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace quillora::framework {
namespace {

std::string read_all(GInputStream* stream, gsize block) {
    std::string out;
    std::string buffer(block, '\0');
    for (;;) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, &error);
        if (error) {
            g_error_free(error);
            return out + "<error>";
        }
        if (n <= 0) return out;
        out.append(buffer, 0, static_cast<std::size_t>(n));
    }
}

// A temporary file holding `text`, opened for reading.
int file_with(const std::string& text) {
    char path[] = "/tmp/quillora-ipc-streams-XXXXXX";
    const int fd = ::mkstemp(path);
    ::unlink(path);
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    return fd;
}

TEST(FileAnswerStream, SendsTheHeadThenTheAskedPartOfTheFile) {
    const std::string content = "header line\n" + std::string(100'000, 'x') + "tail";
    struct Case {
        gsize block;
        std::uint64_t offset, length;
        std::string expected;
    };
    const std::uint64_t start = 12;
    const Case cases[] = {
        {8192, start, content.size() - start, content.substr(start)},  // WebKit's block size
        {3, start, content.size() - start, content.substr(start)},      // blocks smaller than the head
        {8192, start, 4, "xxxx"},                                        // only the asked length
        {8192, start, content.size(), content.substr(start)},            // the file ends early: so does the answer
    };
    for (const Case& c : cases) {
        GInputStream* stream = file_answer_stream("{\"ok\":{}}\n", FileBytes(file_with(content), c.offset, c.length));
        EXPECT_EQ(read_all(stream, c.block), "{\"ok\":{}}\n" + c.expected) << c.block << " " << c.length;
        EXPECT_TRUE(g_input_stream_close(stream, nullptr, nullptr));
        g_object_unref(stream);
    }
}

TEST(GioBodyStream, GivesWhatTheArgumentLineTookFirstThenTheRest) {
    GInputStream* body = g_memory_input_stream_new_from_data(g_strdup("world!"), 6, g_free);
    GioBodyStream stream(body, {'h', 'e', 'l', 'l', 'o', ' '}, 12);
    EXPECT_EQ(stream.length, 12u);
    std::string out;
    std::uint8_t buffer[4];
    for (;;) {
        const auto got = stream.read(buffer);
        ASSERT_TRUE(got);
        if (*got == 0) break;
        out.append(reinterpret_cast<const char*>(buffer), *got);
    }
    EXPECT_EQ(out, "hello world!");
}

TEST(AnnouncedLength, ReadFromTheQueryOnly) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"ipc://localhost/s/save_attachment?length=20971520", 20971520},
        {"ipc://localhost/s/save_attachment?x=1&length=0", 0},
        {"ipc://localhost/s/save_attachment?length=3#frag", 3},
        {"ipc://localhost/s/save_attachment", std::nullopt},
        {"ipc://localhost/s/length=3", std::nullopt},
        {"ipc://localhost/s/save_attachment?length=", std::nullopt},
        {"ipc://localhost/s/save_attachment?length=-1", std::nullopt},
        {"ipc://localhost/s/save_attachment?length=1e3", std::nullopt},
        {"ipc://localhost/s/save_attachment?length=9999999999999999", std::nullopt},
    };
    for (const auto& [uri, expected] : cases) EXPECT_EQ(announced_length(uri), expected) << uri;
}


std::unique_ptr<BodyStream> piece(const std::string& text) {
    GInputStream* in = g_memory_input_stream_new_from_data(g_strdup(text.c_str()), static_cast<gssize>(text.size()), g_free);
    return std::make_unique<GioBodyStream>(in, std::vector<std::uint8_t>{}, 0);
}

// Reads `body` to its end or break; "<broken>" marks a break. `consumed`
// gets a "|" each time a piece was told it was read.
std::string read_pieces(PieceBody& body, std::string& consumed) {
    std::string out;
    std::uint8_t buffer[3];
    for (;;) {
        const auto got = body.read(buffer);
        if (!got) return out + "<broken>";
        out += consumed;
        consumed.clear();
        if (*got == 0) return out;
        out.append(reinterpret_cast<const char*>(buffer), *got);
    }
}

TEST(PieceBody, ReadsThePiecesAsOneBodyTellingEachButTheLastWhenRead) {
    PieceBody body(11, std::chrono::milliseconds(0));
    EXPECT_EQ(body.length, 11u);
    std::string consumed;
    const auto tell = [&consumed] { consumed += "|"; };
    ASSERT_TRUE(body.add(0, piece("hello"), false, tell));
    ASSERT_TRUE(body.add(1, piece(""), false, tell));  // an empty piece is passed over
    ASSERT_TRUE(body.add(2, piece(" world"), true, tell));
    // Blocks of 3: a piece is told it was read before the next piece's bytes come.
    EXPECT_EQ(read_pieces(body, consumed), "hel" "lo" "|| w" "orl" "d");
    EXPECT_EQ(consumed, "");  // the last piece is answered by the command, not told
    std::uint8_t buffer[3];
    EXPECT_EQ(body.read(buffer), 0u);
}

TEST(PieceBody, WaitsForPiecesAddedFromAnotherThread) {
    PieceBody body(6, std::chrono::minutes(10));
    std::string consumed, out;
    std::thread reader([&] { out = read_pieces(body, consumed); });
    EXPECT_TRUE(body.add(0, piece("abc"), false, {}));
    EXPECT_TRUE(body.add(1, piece("def"), true, {}));
    reader.join();
    EXPECT_EQ(out, "abcdef");
}

TEST(PieceBody, MisusedPiecesBreakTheBodyOff) {
    struct Step {
        std::uint64_t seq;
        bool last;
        bool taken;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        bool cut;
        std::string read;
    };
    const Case cases[] = {
        // A misused piece breaks the body at once, before the pieces already there.
        {"out of order", {{0, false, true}, {2, true, false}}, false, "<broken>"},
        {"repeated", {{0, false, true}, {0, false, false}}, false, "<broken>"},
        {"after the last", {{0, true, true}, {1, true, false}}, false, "<broken>"},
        {"no first piece", {{1, true, false}}, false, "<broken>"},
        {"no next piece within the wait", {{0, false, true}, {1, false, true}}, false, "xxxxxx<broken>"},
        // The page went away or closed: even pieces already there are not read.
        {"cut", {{0, false, true}, {1, true, true}}, true, "<broken>"},
    };
    for (const Case& c : cases) {
        PieceBody body(6, std::chrono::milliseconds(0));
        for (const Step& step : c.steps) EXPECT_EQ(body.add(step.seq, piece("xxx"), step.last, {}), step.taken) << c.what;
        if (c.cut) body.cut();
        std::string consumed;
        EXPECT_EQ(read_pieces(body, consumed), c.read) << c.what;
        // A broken body stays broken, and takes no more pieces.
        std::uint8_t buffer[3];
        EXPECT_FALSE(body.read(buffer)) << c.what;
        EXPECT_FALSE(body.add(c.steps.size(), piece("y"), true, {})) << c.what;
    }
}

TEST(PieceBody, CutWhileTheReaderWaitsBreaksItOff) {
    PieceBody body(6, std::chrono::minutes(10));
    ASSERT_TRUE(body.add(0, piece("abc"), false, {}));
    std::string consumed, out;
    // The reader reads the first piece, then waits; the cut ends the wait.
    std::thread reader([&] { out = read_pieces(body, consumed); });
    body.cut();
    reader.join();
    EXPECT_TRUE(out == "abc<broken>" || out == "<broken>") << out;
}

TEST(QueryNumber, MatchesTheWholeName) {
    const char* uri = "ipc://localhost/s/save_attachment?length=9&piece=12&sequence=4&seq=3&last=1";
    EXPECT_EQ(query_number(uri, "piece"), 12u);
    EXPECT_EQ(query_number(uri, "seq"), 3u);
    EXPECT_EQ(query_number(uri, "last"), 1u);
    EXPECT_EQ(query_number(uri, "pie"), std::nullopt);
    EXPECT_EQ(query_number("ipc://localhost/s/save_attachment?piece=x1", "piece"), std::nullopt);
}

// The zlib stream the page's DecompressionStream("deflate") inflates: read in
// WebKit's 8 KB blocks and inflated, it gives back exactly the pieces' bytes.
TEST(DeflatedAnswerStream, InflatesToExactlyThePiecesBytes) {
    std::string large;  // 20 MB of tasks unlike one another, with text outside ASCII
    for (unsigned i = 0, seed = 7; large.size() < 20'000'000; ++i) {
        seed = seed * 1103515245u + 12345u;
        large += "{\"id\":\"" + std::to_string(seed) + "\",\"title\":\"買牛奶 ✓ " + std::to_string(i * 31u % 977u) +
                 "\",\"note\":\"\xF0\x9F\x90\xA7 café\"},";
    }
    const std::vector<std::string> texts = {"", "null", "{}", "{\"title\":\"讀 ✓ \xF0\x9F\x90\xA7\"}", large};
    for (const std::string& text : texts) {
        std::uint64_t length = 0;
        GInputStream* deflated = deflated_stream(text_answer_stream(std::make_shared<const std::string>(text), length));
        EXPECT_EQ(length, text.size() + 8);
        const std::string sent = read_all(deflated, 8192);
        EXPECT_TRUE(g_input_stream_close(deflated, nullptr, nullptr));
        g_object_unref(deflated);
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(sent[0]), 0x78);  // a zlib header, not a raw or gzip stream
        if (text.size() > 1'000'000) EXPECT_LT(sent.size(), text.size() / 3);

        GInputStream* compressed = g_memory_input_stream_new_from_data(sent.data(), static_cast<gssize>(sent.size()), nullptr);
        GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
        GInputStream* inflated = g_converter_input_stream_new(compressed, G_CONVERTER(decompressor));
        const std::string got = read_all(inflated, 65536);
        EXPECT_TRUE(got == "{\"ok\":" + text + "}\n") << text.size() << " bytes: inflated to " << got.size();
        g_object_unref(inflated);
        g_object_unref(decompressor);
        g_object_unref(compressed);
    }
}

}  // namespace
}  // namespace quillora::framework

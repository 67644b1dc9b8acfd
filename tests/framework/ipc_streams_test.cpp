#include "framework/ipc_streams.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

}  // namespace
}  // namespace quillora::framework

// A file field's accepted types as the filters of the chooser opened for it.

#include <gtest/gtest.h>

#include "framework/file_filters.hpp"

using quillora::framework::file_chooser_filters;
using quillora::framework::FileFilterSpec;

namespace quillora::framework {
void PrintTo(const FileFilterSpec& spec, std::ostream* out) {
    *out << '"' << spec.name << "\" patterns:";
    for (const auto& p : spec.patterns) *out << ' ' << p;
    *out << " types:";
    for (const auto& t : spec.mime_types) *out << ' ' << t;
}
}  // namespace quillora::framework

namespace {

const FileFilterSpec kAllFiles{"All files", {"*"}, {}};

TEST(FileFilters, AFieldsTypesComeFirstThenAllFiles) {
    const struct {
        const char* accept;
        FileFilterSpec types;
    } cases[] = {
        // The settings page's import and the calendar's.
        {".json,.csv,.ics",
         {"*.json, *.csv, *.ics", {"*.[jJ][sS][oO][nN]", "*.[cC][sS][vV]", "*.[iI][cC][sS]"}, {}}},
        {".ics", {"*.ics", {"*.[iI][cC][sS]"}, {}}},
        // Media types as written, a family with its star; spaces and letter case do not count.
        {"image/jpeg, IMAGE/PNG ,audio/*",
         {"image/jpeg, image/png, audio/*", {}, {"image/jpeg", "image/png", "audio/*"}}},
        {" .CSV ,.txt", {"*.csv, *.txt", {"*.[cC][sS][vV]", "*.[tT][xX][tT]"}, {}}},
        // Digits and dashes stay as they are; a repeated type is listed once.
        {".mp3,.tar-gz,.MP3", {"*.mp3, *.tar-gz", {"*.[mM][pP]3", "*.[tT][aA][rR]-[gG][zZ]"}, {}}},
        // What is neither an extension nor a media type is skipped, the rest still filters.
        {".json,json,.,image/,/png,.a*b,.x/y,text/plain;charset=utf-8,,",
         {"*.json", {"*.[jJ][sS][oO][nN]"}, {}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(file_chooser_filters(c.accept), (std::vector<FileFilterSpec>{c.types, kAllFiles})) << c.accept;
    }
}

TEST(FileFilters, AFieldNamingNoTypeGetsNoFilter) {
    for (const char* accept : {"", " ", ",", "json", "*", "image/", ".*"})
        EXPECT_TRUE(file_chooser_filters(accept).empty()) << accept;
}

}  // namespace

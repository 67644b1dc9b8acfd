/*
 * Checks the two conversions between an attachment and the text of its commands: a save request
 * read from JSON, and stored content written out as JSON. Small cases fix the accepted shape, the
 * exact error sentences and the exact output. The last test then sends content of the largest size
 * through the decoder, the store and the encoder, and reads the result with the general JSON
 * parser, so the encoder is not checked against itself.
 */
#include "attachments/codec.hpp"

#include <gtest/gtest.h>

#include "attachments/attachments.hpp"
#include "support/temp_home.hpp"

namespace quillora::attachments {
namespace {

TEST(SaveRequestDecoding, ReadsTheCommandShapeAndIgnoresOtherKeys) {
    // The nested "bytes" and "id" would both be refused as arguments, so this passes just when
    // keys inside an unknown value are skipped. 0 and 255 are the ends of the byte range.
    auto r = decode_save_request(
        R"({"extra":{"bytes":[999],"id":5},"ownerId":"guest","taskId":"T","id":"A","mimeType":"image/png","bytes":[0,255,7]})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->owner_id, "guest");
    EXPECT_EQ(r->task_id, "T");
    EXPECT_EQ(r->id, "A");
    EXPECT_EQ(r->mime_type, "image/png");
    EXPECT_EQ(r->bytes, (std::vector<std::uint8_t>{0, 255, 7}));
}

TEST(SaveRequestDecoding, RefusesMissingKeysAndWrongTypes) {
    // Each sentence names the argument at fault. Whole numbers outside 0 to 255 are quoted with
    // their value, wrong types by their kind alone. A repeated key is an error, not a case of the
    // last one winning, and content given as a string is not decoded.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"ownerId":"o","taskId":"T","id":"A","mimeType":"x"})",
         "invalid args `bytes` for command `save_attachment`: command save_attachment missing required key bytes"},
        {R"({"ownerId":"o","taskId":"T","id":"A","mimeType":"x","bytes":[256]})",
         "invalid args `bytes` for command `save_attachment`: invalid value: integer `256`, expected u8"},
        {R"({"ownerId":"o","taskId":"T","id":"A","mimeType":"x","bytes":[-1]})",
         "invalid args `bytes` for command `save_attachment`: invalid value: integer `-1`, expected u8"},
        {R"({"ownerId":"o","taskId":"T","id":"A","mimeType":"x","bytes":[1.5]})",
         "invalid args `bytes` for command `save_attachment`: invalid type: floating point number, expected u8"},
        {R"({"ownerId":"o","taskId":"T","id":"A","mimeType":"x","bytes":"AAEC"})",
         "invalid args `bytes` for command `save_attachment`: invalid type: string, expected a sequence"},
        {R"({"ownerId":7,"taskId":"T","id":"A","mimeType":"x","bytes":[]})",
         "invalid args `ownerId` for command `save_attachment`: invalid type: integer, expected a string"},
        {R"({"ownerId":"o","ownerId":"p","taskId":"T","id":"A","mimeType":"x","bytes":[]})",
         "invalid args `ownerId` for command `save_attachment`: duplicate field `ownerId`"},
    };
    for (const auto& [json, error] : cases) {
        auto r = decode_save_request(json);
        ASSERT_FALSE(r) << json;
        EXPECT_EQ(r.error(), error);
    }
    // Text that breaks off and a top level that is no object must be refused too; their wording is
    // left open here.
    EXPECT_FALSE(decode_save_request(R"({"ownerId":"o")"));
    EXPECT_FALSE(decode_save_request("[]"));
}

TEST(ContentAnswer, EncodesTheCommandShape) {
    // The values sit where the number of digits changes, 9 to 10 and 99 to 100, together with both
    // ends of the range.
    const std::vector<std::uint8_t> bytes = {0, 9, 10, 99, 100, 255};
    const std::string text = encode_content_answer("image/png", bytes);
    EXPECT_EQ(text, R"({"bytes":[0,9,10,99,100,255],"mimeType":"image/png"})");
    // Empty content still gives an array, and a quote in the type is escaped so that the answer
    // stays valid JSON.
    EXPECT_EQ(encode_content_answer("a\"b", {}), R"({"bytes":[],"mimeType":"a\"b"})");
}

// A 20 MB content travels through the command's text form both ways.
TEST(ContentAnswer, TwentyMegabytesThroughTheCommandText) {
    test::TempHome home;
    PoisonableMutex lock;
    std::vector<std::uint8_t> content(kMaxContent);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>((i * 7919) >> 3);
    std::string args = R"({"ownerId":"guest","taskId":"T","id":"big","mimeType":"audio/webm","bytes":)";
    // The nine characters cut off are {"bytes": and the array then follows the key already in
    // args.
    args += encode_content_answer("", content).substr(9);  // reuse the array writer: [..],"mimeType":""}
    // Keeps everything up to the closing bracket: [1,2],"mimeType":""} becomes [1,2]. The bracket
    // has to be part of the search text, because args already holds an earlier "mimeType" key.
    args.resize(args.find("],\"mimeType\"") + 1);
    args += "}";
    auto request = decode_save_request(args);
    ASSERT_TRUE(request) << request.error();
    ASSERT_TRUE(save_attachment(request->owner_id, request->task_id, request->id, request->mime_type, request->bytes,
                                lock));
    auto stored = load_attachment("guest", "T", "big", lock);
    ASSERT_TRUE(stored);
    const std::string answer = encode_content_answer(stored->header.descriptor.mime_type, stored->content);
    auto parsed = parse_strict_json(answer);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["mimeType"], "audio/webm");
    // Stops on a wrong length before the whole array is converted and compared.
    ASSERT_EQ((*parsed)["bytes"].size(), content.size());
    EXPECT_TRUE((*parsed)["bytes"].get<std::vector<std::uint8_t>>() == content);
}

}  // namespace
}  // namespace quillora::attachments

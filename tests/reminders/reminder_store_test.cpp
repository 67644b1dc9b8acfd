/*
 * Checks the rules of the reminder store from single values up to the file on disk. Validation and
 * clean-up come first, then merging a new list with the previous store, pruning the delivered
 * record, and the file's exact text. The last group runs set_reminders(), which joins these steps:
 * it checks the owner, takes the cache lock, loads the file if the cache is empty, merges, writes,
 * and updates the cache only after the write succeeds. Several tests depend on that order, so
 * changing it changes which error wins and what survives a failure.
 */
#include "reminders/reminder_store.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faulty_ops.hpp"
#include "support/temp_home.hpp"

namespace quillora::reminders {
namespace {

using storage::testing::FaultyOps;
using namespace test;  // temporary home and file helpers

constexpr std::uint64_t kNow = 1'750'000'000'000;

// The default title is valid and the body empty, so a test built on this helper varies only the id
// and the time.
Reminder make(std::string id, std::uint64_t at, std::string title = "Tea") {
    return Reminder{std::move(id), std::move(title), "", at};
}

std::string repeat(std::string_view piece, std::size_t times) {
    std::string s;
    for (std::size_t i = 0; i < times; ++i) s += piece;
    return s;
}

// Reduces a list to its ids, so one comparison checks both which reminders were kept and their
// order.
std::vector<std::string> ids_of(const std::vector<Reminder>& list) {
    std::vector<std::string> ids;
    for (const auto& r : list) ids.push_back(r.id);
    return ids;
}

// --- validation and clean-up ---------------------------------------------

TEST(ReminderValidation, RulesOfEachMember) {
    // Tells characters from bytes: 240 of these take 960 bytes and are still a valid title.
    const std::string clef = "\xF0\x9D\x84\x9E";  // one character, four bytes
    struct Case {
        const char* name;
        Reminder reminder;
        bool valid;
    };
    // Each refused row breaks one rule and leaves the other members valid, so a failure points at
    // that rule. The limits are tested from both sides: 240 and 241 characters for a title, 1000
    // and 1001 for a body, 240 and 241 bytes for an id, and the first and last accepted times with
    // their neighbours.
    const std::vector<Case> cases = {
        {"plain", {"r", "Tea", "", 1000}, true},
        {"title of spaces", {"r", "   ", "", 1000}, false},
        {"title of unicode white space", {"r", "\xE3\x80\x80\t\xC2\xA0", "", 1000}, false},
        {"empty title", {"r", "", "", 1000}, false},
        {"title padded with spaces", {"r", "  Tea  ", "", 1000}, true},
        {"title of 240 characters", {"r", repeat("a", 240), "", 1000}, true},
        {"title of 241 characters", {"r", repeat("a", 241), "", 1000}, false},
        {"title of 240 four-byte characters", {"r", repeat(clef, 240), "", 1000}, true},
        {"title of 241 four-byte characters", {"r", repeat(clef, 241), "", 1000}, false},
        {"body of 1000 characters", {"r", "Tea", repeat(clef, 1000), 1000}, true},
        {"body of 1001 characters", {"r", "Tea", repeat("b", 1001), 1000}, false},
        {"at 0", {"r", "Tea", "", 0}, false},
        {"at 1", {"r", "Tea", "", 1}, true},
        {"at 2100-01-01", {"r", "Tea", "", 4'102'444'800'000}, true},
        {"at one past 2100-01-01", {"r", "Tea", "", 4'102'444'800'001}, false},
        {"empty id", {"", "Tea", "", 1000}, false},
        {"id dot", {".", "Tea", "", 1000}, false},
        {"id dot dot", {"..", "Tea", "", 1000}, false},
        {"id with slash", {"a/b", "Tea", "", 1000}, false},
        {"id with backslash", {"a\\b", "Tea", "", 1000}, false},
        {"id with control character", {"a\x7f", "Tea", "", 1000}, false},
        {"id of 240 bytes", {repeat("i", 240), "Tea", "", 1000}, true},
        {"id of 241 bytes", {repeat("i", 241), "Tea", "", 1000}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_valid_reminder(c.reminder), c.valid) << c.name;
        // The clean-up has to agree with the check above. An invalid reminder is dropped from the
        // list and does not make the call fail, hence the successful result of size 0.
        auto kept = sanitize_reminders("guest", {c.reminder});
        ASSERT_TRUE(kept) << c.name;
        EXPECT_EQ(kept->size(), c.valid ? 1u : 0u) << c.name;
    }
}

TEST(ReminderValidation, FirstValidReminderOfEachIdIsKeptInGivenOrder) {
    // Neither later copy wins, though "b" comes again with an earlier time and "a" with a later
    // one. The result follows arrival and not time, because sorting is left to the merge.
    auto kept = sanitize_reminders("guest", {make("b", 30), make("a", 20), make("b", 10), Reminder{"c", " ", "", 5},
                                             make("c", 40), make("a", 50)});
    ASSERT_TRUE(kept);
    EXPECT_EQ(ids_of(*kept), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ((*kept)[0].at, 30u);
    EXPECT_EQ((*kept)[2].at, 40u);  // the invalid first "c" reserved nothing
}

TEST(ReminderValidation, KeepsAtMostTenThousand) {
    std::vector<Reminder> list;
    list.push_back(Reminder{"bad", "", "", 1});  // dropped, does not count
    // Makes 10,001 valid reminders whose times fall as the index rises. A cut by time would keep
    // "r10000" and lose "r0"; the checks below show that the cut goes by arrival and loses
    // "r10000".
    for (int i = 0; i < 10'001; ++i) list.push_back(make("r" + std::to_string(i), 1'000'000 - i));
    auto kept = sanitize_reminders("guest", std::move(list));
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->size(), 10'000u);
    EXPECT_EQ(kept->front().id, "r0");
    EXPECT_EQ(kept->back().id, "r9999");
}

TEST(ReminderValidation, InvalidOwnerIsRefused) {
    // A bad owner refuses the whole call, while a bad reminder is only dropped. The reminder
    // passed here is valid, so the owner alone is at fault.
    for (std::string owner : {std::string(""), std::string(".."), std::string("a/b"), repeat("o", 241)}) {
        auto kept = sanitize_reminders(owner, {make("r", 1)});
        ASSERT_FALSE(kept) << owner;
        EXPECT_EQ(kept.error(), kOwnerInvalid);
    }
}

TEST(ReminderJson, MembersMustHaveExactTypes) {
    // Members that the reader does not know are ignored.
    EXPECT_TRUE(reminder_from_json(Json::parse(R"({"id":"r","title":"T","body":"","at":5,"extra":1})")));
    // Nothing is converted or filled in: a negative or fractional time, a number given as text, a
    // missing body, a number as id, a null title and an array in place of an object are each
    // refused.
    for (const char* text : {R"({"id":"r","title":"T","body":"","at":-5})", R"({"id":"r","title":"T","body":"","at":5.5})",
                             R"({"id":"r","title":"T","body":"","at":"5"})", R"({"id":"r","title":"T","at":5})",
                             R"({"id":1,"title":"T","body":"","at":5})", R"({"id":"r","title":null,"body":"","at":5})",
                             R"(["r","T","",5])"}) {
        // The texts are well-formed JSON, so the refusal comes from reminder_from_json() and not
        // from the parser.
        EXPECT_FALSE(reminder_from_json(*parse_strict_json(text))) << text;
    }
}

// --- merge, keys and pruning ---------------------------------------------

TEST(ReminderKeys, KeyChangesWithOwnerIdAndTime) {
    const Reminder r = make("r", 1000);
    const std::string key = reminder_delivery_key("guest", r);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Title and body do not enter the key. Rewording a delivered reminder therefore does not make
    // it due again, while another owner, id or time does.
    EXPECT_EQ(key, reminder_delivery_key("guest", Reminder{"r", "Other title", "body", 1000}));
    EXPECT_NE(key, reminder_delivery_key("supabase:u1", r));
    EXPECT_NE(key, reminder_delivery_key("guest", make("s", 1000)));
    EXPECT_NE(key, reminder_delivery_key("guest", make("r", 1001)));
}

TEST(ReminderMerge, SortsByTimeKeepingArrivalOrderOfTies) {
    // "c" and "b" share the time kNow + 30 and "c" arrives first, so it must stay ahead of "b".
    // This needs a stable sort. The empty optional means that there is no previous store.
    auto store = merge_reminder_store(std::nullopt, "guest", {make("c", kNow + 30), make("a", kNow + 10),
                                                              make("b", kNow + 30), make("d", kNow + 20)},
                                      kNow);
    EXPECT_EQ(ids_of(store.reminders), (std::vector<std::string>{"a", "d", "c", "b"}));
    EXPECT_EQ(store.owner_id, "guest");
    EXPECT_EQ(store.version, 1);
    EXPECT_TRUE(store.delivered.empty());
}

TEST(ReminderMerge, UnknownRemindersMoreThanAMinuteLateAreRecordedAsDelivered) {
    // The limit for a reminder not seen before is inclusive: 60,000 ms late is still due, and one
    // millisecond more is recorded as delivered without being shown.
    const Reminder on_edge = make("edge", kNow - 60'000);
    const Reminder too_late = make("late", kNow - 60'001);
    auto store = merge_reminder_store(std::nullopt, "guest", {on_edge, too_late}, kNow);
    EXPECT_TRUE(is_reminder_due(store, on_edge, kNow));
    EXPECT_FALSE(is_reminder_due(store, too_late, kNow));
    // The stamp is the time of the merge, not of the reminder, so the thirty days until pruning
    // count from here.
    EXPECT_EQ(store.delivered.at(reminder_delivery_key("guest", too_late)), kNow);
    EXPECT_EQ(store.delivered.size(), 1u);
}

TEST(ReminderMerge, KnownRemindersStayDueHoweverLate) {
    const Reminder r = make("r", kNow + 1000);
    // Stores the reminder while it is still a second ahead, which makes it known to the next
    // merge.
    auto first = merge_reminder_store(std::nullopt, "guest", {r}, kNow);
    // Sent again a day later: the reminder was known, so it is left for delivery.
    const std::uint64_t later = kNow + 86'400'000;
    // By now it is 86,399,000 ms late. An unknown reminder this late would be recorded at once.
    auto second = merge_reminder_store(first, "guest", {r}, later);
    EXPECT_TRUE(second.delivered.empty());
    EXPECT_TRUE(is_reminder_due(second, r, later));
    // Moved by one millisecond it is a new reminder, and late.
    auto moved = merge_reminder_store(second, "guest", {make("r", kNow + 1001)}, later);
    // The new time gives another key, so the match with the stored reminder is lost and the
    // one-minute rule applies.
    EXPECT_EQ(moved.delivered.size(), 1u);
}

TEST(ReminderMerge, AnotherOwnersListSharesNoKeys) {
    const Reminder r = make("r", kNow - 120'000);
    // Merged 80 seconds before the reminder is due, so the first owner has nothing recorded for
    // it.
    auto a = merge_reminder_store(std::nullopt, "guest", {r}, kNow - 200'000);
    // Stands for an earlier delivery. It is only a second old, so pruning leaves it alone and its
    // survival shows that the record is carried over to the next owner.
    a.delivered["owner-a-entry"] = kNow - 1000;
    auto b = merge_reminder_store(a, "supabase:u1", {r}, kNow);
    EXPECT_EQ(b.owner_id, "supabase:u1");
    // The same reminder under another owner has another key and counts as unknown. Two minutes
    // late is over the limit.
    EXPECT_FALSE(is_reminder_due(b, r, kNow));  // recorded at once for the new owner
    EXPECT_TRUE(b.delivered.contains("owner-a-entry"));
    // The carried entry and the one just recorded.
    EXPECT_EQ(b.delivered.size(), 2u);
}

TEST(ReminderMerge, EmptyListKeepsThePrunedDeliveredRecord) {
    ReminderStore previous;
    previous.owner_id = "guest";
    previous.reminders = {make("r", kNow)};
    // "old" is exactly thirty days old, 30 x 86,400,000 ms, and that age is already enough to be
    // removed.
    previous.delivered = {{"young", kNow - 1}, {"old", kNow - 2'592'000'000}};
    auto store = merge_reminder_store(previous, "guest", {}, kNow);
    EXPECT_TRUE(store.reminders.empty());
    EXPECT_EQ(store.delivered.size(), 1u);
    EXPECT_TRUE(store.delivered.contains("young"));
}

TEST(ReminderPrune, RemovesEntriesThirtyDaysOldOrOlder) {
    ReminderStore store;
    // Entries on both sides of the thirty-day limit. The one in the future guards against plain
    // unsigned subtraction: kNow minus a later time wraps to a huge age, and the entry would be
    // dropped as ancient.
    store.delivered = {{"exactly 30 days", kNow - 2'592'000'000},
                       {"older", kNow - 2'592'000'001},
                       {"1 ms younger", kNow - 2'591'999'999},
                       {"in the future", kNow + 5'000'000'000},
                       {"now", kNow}};
    prune_delivered(store, kNow);
    EXPECT_FALSE(store.delivered.contains("exactly 30 days"));
    EXPECT_FALSE(store.delivered.contains("older"));
    EXPECT_TRUE(store.delivered.contains("1 ms younger"));
    EXPECT_TRUE(store.delivered.contains("in the future"));
    EXPECT_TRUE(store.delivered.contains("now"));
}

TEST(ReminderPrune, KeepsTheNewestThirtyThousand) {
    ReminderStore store;
    // Ages run from 30,005 ms for "k0" down to 1 ms for "k30004", so the age rule removes nothing
    // and only the count matters. The five surplus entries are the oldest, "k0" to "k4". Sorted as
    // text, "k10" would come before "k2", so a cut by key order would fail here.
    for (std::uint64_t i = 0; i < 30'005; ++i) store.delivered["k" + std::to_string(i)] = kNow - 30'005 + i;
    prune_delivered(store, kNow);
    ASSERT_EQ(store.delivered.size(), 30'000u);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(store.delivered.contains("k" + std::to_string(i)));
    EXPECT_TRUE(store.delivered.contains("k5"));
    EXPECT_TRUE(store.delivered.contains("k30004"));
}

// --- the file's form --------------------------------------------------------

TEST(ReminderFile, WrittenCompactInTheFixedMemberOrder) {
    ReminderStore store;
    store.owner_id = "guest";
    store.reminders = {Reminder{"r1", "Tea \"now\"", "茶", 5}};
    // Given out of order on purpose; the file lists the keys sorted.
    store.delivered = {{"k2", 8}, {"k1", 7}};
    auto text = serialize_reminder_store(store);
    ASSERT_TRUE(text);
    // Compared byte for byte, so a changed member order, added spaces or non-ASCII text written as
    // escapes would fail.
    EXPECT_EQ(*text, "{\"version\":1,\"ownerId\":\"guest\",\"reminders\":[{\"id\":\"r1\",\"title\":\"Tea \\\"now\\\"\","
                     "\"body\":\"茶\",\"at\":5}],\"delivered\":{\"k1\":7,\"k2\":8}}");
    // Reading the text back has to give the same owner, reminders and record.
    auto back = parse_reminder_store(*text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->owner_id, "guest");
    EXPECT_EQ(back->reminders, store.reminders);
    EXPECT_EQ(back->delivered, store.delivered);
}

TEST(ReminderFile, DamagedOrUnsupportedStoresAreRefused) {
    const std::string damaged = kStoreDamaged;
    const std::string unsupported = kVersionUnsupported;
    const std::string reminder = R"({"id":"r","title":"T","body":"","at":5})";
    // The arguments are pasted in as raw JSON, so a caller brings its own quotes: "\"guest\""
    // makes a string and "5" a number.
    auto doc = [](std::string version, std::string owner, std::string reminders, std::string delivered) {
        return "{\"version\":" + version + ",\"ownerId\":" + owner + ",\"reminders\":" + reminders +
               ",\"delivered\":" + delivered + "}";
    };
    struct Case {
        std::string text;
        std::string error;
    };
    // Three errors are kept apart. A text that is not strict JSON, repeats a member, contains
    // invalid UTF-8, or has a missing or wrongly typed member is damaged, and so is a version of
    // -1, 1.0 or 256. Versions 0 and 2 are readable numbers and give the unsupported error
    // instead. An owner that breaks the id rules has its own error. One badly typed reminder is
    // enough to refuse the whole store, whereas a well-typed but invalid one is dropped, as a
    // later test shows.
    const std::vector<Case> cases = {
        {"", damaged},
        {"not json", damaged},
        {"[]", damaged},
        {"{\"version\":1,\"ownerId\":\"guest\",\"reminders\":[]}", damaged},
        {"{\"ownerId\":\"guest\",\"reminders\":[],\"delivered\":{}}", damaged},
        {doc("\"1\"", "\"guest\"", "[]", "{}"), damaged},
        {doc("-1", "\"guest\"", "[]", "{}"), damaged},
        {doc("1.0", "\"guest\"", "[]", "{}"), damaged},
        {doc("256", "\"guest\"", "[]", "{}"), damaged},
        {doc("1", "5", "[]", "{}"), damaged},
        {doc("1", "\"guest\"", "{}", "{}"), damaged},
        {doc("1", "\"guest\"", "[]", "[]"), damaged},
        {doc("1", "\"guest\"", R"([{"id":"r","title":"T","body":"","at":1.5}])", "{}"), damaged},
        {doc("1", "\"guest\"", R"([{"id":"r","title":"T","at":5}])", "{}"), damaged},
        {doc("1", "\"guest\"", "[]", R"({"k":-1})"), damaged},
        {doc("1", "\"guest\"", "[]", R"({"k":"x"})"), damaged},
        {"{\"version\":1,\"version\":1,\"ownerId\":\"guest\",\"reminders\":[],\"delivered\":{}}", damaged},
        {doc("1", "\"guest\"", R"([{"id":"r","id":"s","title":"T","body":"","at":5}])", "{}"), damaged},
        {doc("1", "\"guest\"", "[]", R"({"k":1,"k":2})"), damaged},
        {doc("1", "\"gu\xff\"", "[]", "{}"), damaged},
        {doc("2", "\"guest\"", "[" + reminder + "]", "{}"), unsupported},
        {doc("0", "\"guest\"", "[]", "{}"), unsupported},
        {doc("1", "\"a/b\"", "[]", "{}"), kOwnerInvalid},
    };
    for (const auto& c : cases) {
        auto store = parse_reminder_store(c.text);
        ASSERT_FALSE(store) << c.text;
        EXPECT_EQ(store.error(), c.error) << c.text;
    }
}

TEST(ReminderFile, MoreThanThirtyThousandDeliveredEntriesIsAnUnsupportedVersion) {
    // Every entry has the time 1, far older than thirty days, and yet 30,001 of them are refused:
    // the loader counts entries as stored, before any pruning by age. prune_delivered() cuts to
    // the same 30,000, so a pruned record stays within what can be loaded.
    auto with_entries = [](int count) {
        ReminderStore store;
        store.owner_id = "guest";
        for (int i = 0; i < count; ++i) store.delivered["k" + std::to_string(i)] = 1;
        return *serialize_reminder_store(store);
    };
    EXPECT_TRUE(parse_reminder_store(with_entries(30'000)));
    auto refused = parse_reminder_store(with_entries(30'001));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kVersionUnsupported);
}

TEST(ReminderFile, StoredListIsCleanedAndUnknownMembersIgnored) {
    // The two literals join into one text. The members stand in another order than the writer
    // uses, which is accepted. "a" falls out because its time is 0, and the second "b" because the
    // id is taken.
    auto store = parse_reminder_store(
        R"({"delivered":{},"extra":[1],"reminders":[{"id":"a","title":"T","body":"","at":0},)"
        R"({"id":"b","title":"T","body":"","at":9},{"id":"b","title":"T2","body":"","at":10}],"ownerId":"guest","version":1})");
    ASSERT_TRUE(store) << store.error();
    ASSERT_EQ(store->reminders.size(), 1u);
    EXPECT_EQ(store->reminders[0].at, 9u);
}

// --- set_reminders ------------------------------------------------------------

class SetReminders : public ::testing::Test {
protected:
    std::filesystem::path file() const { return home.app() / kStoreFileName; }
    // A clock that stands still at the given time, so results do not depend on when the test runs.
    Clock at(std::uint64_t now) { return [now] { return now; }; }

    TempHome home;
    ReminderCache cache;
};

TEST_F(SetReminders, FirstCallCreatesFolderAndFileAndFillsTheCache) {
    auto answer = set_reminders(cache, "guest", {make("b", kNow + 20), make("a", kNow + 10)}, at(kNow));
    ASSERT_TRUE(answer) << answer.error();
    // Success carries no data, only a JSON null.
    EXPECT_TRUE(answer->is_null());
    auto loaded = parse_reminder_store(file_text(file()));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(ids_of(loaded->reminders), (std::vector<std::string>{"a", "b"}));
    auto access = cache.lock();
    // Ends the test here if the cache is still empty, before the next line follows the pointer.
    ASSERT_NE(**access, nullptr);
    EXPECT_EQ(ids_of((**access)->reminders), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SetReminders, InvalidOwnerIsRefusedBeforeTheLock) {
    // The next test shows that a poisoned lock gives kLockFailed. Getting the owner's error
    // instead proves that the owner is checked first.
    cache.poison_for_test();
    auto answer = set_reminders(cache, "..", {make("a", kNow)}, at(kNow));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kOwnerInvalid);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SetReminders, PoisonedLockIsRefused) {
    cache.poison_for_test();
    auto answer = set_reminders(cache, "guest", {make("a", kNow)}, at(kNow));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), kLockFailed);
}

TEST_F(SetReminders, InvalidAndDuplicateRemindersAreDroppedSilently) {
    auto answer = set_reminders(cache, "guest", {make("a", kNow + 5), Reminder{"b", " ", "", kNow}, make("a", kNow + 9)},
                                at(kNow));
    ASSERT_TRUE(answer);
    auto access = cache.lock();
    ASSERT_EQ((**access)->reminders.size(), 1u);
    // The first "a" stays; the later one with the time kNow + 9 is the duplicate.
    EXPECT_EQ((**access)->reminders[0].at, kNow + 5);
}

TEST_F(SetReminders, StoredFileThatCannotBeLoadedIsLeftAloneOnEveryCall) {
    struct Case {
        std::string content;
        std::string error;
    };
    const std::vector<Case> cases = {
        {R"({"version":2,"ownerId":"guest","reminders":[],"delivered":{}})", kVersionUnsupported},
        {R"({"version":1,"ownerId":"guest","reminders":[],"delivered":{}} trailing)", kStoreDamaged},
        {R"({"version":1,"ownerId":"guest","ownerId":"guest","reminders":[],"delivered":{}})", kStoreDamaged},
    };
    for (const auto& c : cases) {
        write_file(file(), c.content);
        // The second call matters: if a failed load left an empty store in the cache, that call
        // would skip the file and write over it.
        for (int call = 0; call < 2; ++call) {
            auto answer = set_reminders(cache, "guest", {make("a", kNow)}, at(kNow));
            ASSERT_FALSE(answer) << c.content;
            EXPECT_EQ(answer.error(), c.error) << c.content;
        }
        EXPECT_EQ(file_text(file()), c.content);
        // The cache is still empty, so the next case reads its own file.
        EXPECT_EQ(**cache.lock(), nullptr);
    }
}

TEST_F(SetReminders, StoredPathThatIsAFolderGivesTheReadersSentence) {
    // Something exists at the path but cannot be read as a file. This must not pass for a missing
    // file, which would start a fresh store; the storage layer's own error text is handed on.
    std::filesystem::create_directories(file());
    auto answer = set_reminders(cache, "guest", {make("a", kNow)}, at(kNow));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), storage::kInvalidOrTooLarge);
    EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(SetReminders, StoredRemindersSurviveARestartAndStayDue) {
    const Reminder r = make("r", kNow + 1000);
    ASSERT_TRUE(set_reminders(cache, "guest", {r}, at(kNow)));
    // A new run: empty cache, the file read once. The reminder is long past,
    // but it was known, so it is not recorded as delivered.
    ReminderCache next_run;
    // The reminder is then 3,599,000 ms late, far beyond the minute allowed to unknown ones.
    const std::uint64_t later = kNow + 3'600'000;
    ASSERT_TRUE(set_reminders(next_run, "guest", {r}, at(later)));
    auto access = next_run.lock();
    EXPECT_TRUE(is_reminder_due(***access, r, later));
}

TEST_F(SetReminders, LaterCallsMergeWithTheCacheNotTheFile) {
    ASSERT_TRUE(set_reminders(cache, "guest", {make("a", kNow + 10)}, at(kNow)));
    // The cache is filled by now, so this text is never read and the next save replaces it. With
    // an empty cache the same content would be refused as damaged.
    write_file(file(), "damaged by another program");
    auto answer = set_reminders(cache, "guest", {make("b", kNow + 20)}, at(kNow));
    ASSERT_TRUE(answer) << answer.error();
    auto loaded = parse_reminder_store(file_text(file()));
    ASSERT_TRUE(loaded);
    // The new list replaces the old one; "a" is not kept.
    EXPECT_EQ(ids_of(loaded->reminders), (std::vector<std::string>{"b"}));
}

TEST_F(SetReminders, WriteFailureKeepsCacheAndFile) {
    ASSERT_TRUE(set_reminders(cache, "guest", {make("a", kNow + 10)}, at(kNow)));
    const std::string before = file_text(file());
    // Makes the write fail at the flush step, with the new content not yet in place.
    FaultyOps failing(FaultyOps::Step::Flush);
    auto answer = set_reminders(cache, "guest", {make("b", kNow + 20)}, at(kNow), failing);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), storage::kNotFlushed);
    EXPECT_EQ(file_text(file()), before);
    // The cache still matches the file. Had it been changed before the write, it would hold a list
    // that was never stored.
    EXPECT_EQ(ids_of((**cache.lock())->reminders), (std::vector<std::string>{"a"}));
}

TEST_F(SetReminders, StoreTooLargeToLoadAgainIsNeverWritten) {
    // 10,000 reminders with the longest texts of four-byte characters: about
    // 50 MB, more than the loader accepts.
    const std::string title = repeat("\xF0\x9D\x84\x9E", 240);
    // Each reminder carries (240 + 1000) x 4 = 4,960 bytes of text, which makes 49.6 MB for all of
    // them. Every single one is valid, so only the total size is at fault.
    const std::string body = repeat("\xF0\x9D\x84\x9E", 1000);
    std::vector<Reminder> list;
    for (int i = 0; i < 10'000; ++i) list.push_back(Reminder{"r" + std::to_string(i), title, body, kNow + 1000});
    // A small store goes in first, so there is a file and a cache whose survival can be checked.
    ASSERT_TRUE(set_reminders(cache, "guest", {make("small", kNow + 10)}, at(kNow)));
    const std::string before = file_text(file());

    auto answer = set_reminders(cache, "guest", std::move(list), at(kNow));
    ASSERT_FALSE(answer);
    // The refusal comes while the text is being made, before the file is touched. Writing it would
    // leave a store that the next run could not load.
    EXPECT_EQ(answer.error(), kNotSerialized);
    EXPECT_EQ(file_text(file()), before);
    EXPECT_EQ(ids_of((**cache.lock())->reminders), (std::vector<std::string>{"small"}));
}

TEST_F(SetReminders, UnresolvableDataFolderIsReported) {
    ::unsetenv("XDG_DATA_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied because the pointer from getenv() may no longer be valid once the variable is
    // removed.
    const std::string home_value = saved_home ? saved_home : "";
    ::unsetenv("HOME");
    auto answer = set_reminders(cache, "guest", {make("a", kNow)}, at(kNow));
    // Put back before the assertions, since a failed one leaves the test at once and later tests
    // would run without a home folder.
    if (saved_home) ::setenv("HOME", home_value.c_str(), 1);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), storage::kFolderUnavailable);
}

}  // namespace
}  // namespace quillora::reminders

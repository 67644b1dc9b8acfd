// The JSON a page of rows is answered with, made by the server from the rows'
// text, against json_agg of the same rows in the database (what the server
// answered before): tricky values of every column type it writes itself,
// random rows, several session time zones and a large page; and the types it
// leaves to json_agg.
#include <gtest/gtest.h>

#include <random>

#include "db.hpp"
#include "harness.hpp"
#include "row_json.hpp"

namespace quillora::backend::testing {
namespace {

// Compares rows_json byte for byte with PostgreSQL's json_agg over the same scratch table. Scratch
// creates the table on a connection of its own, and both() runs one page query twice, wrapped in
// json_agg and plain, and returns the two texts. Two tests fill the table and compare under
// several session time zones; the third checks which types json_kind and json_columns accept. The
// schema name is fixed, so two Scratch objects must not be alive on one database at the same time.
constexpr const char* kColumns =
    "k int primary key, s text, u uuid, vc character varying(20), ch character(3), b boolean, "
    "i2 smallint, i4 integer, i8 bigint, n numeric, n2 numeric(10,2), f4 real, f8 double precision, d date, "
    "ts timestamp without time zone, ts3 timestamp(3) without time zone, tz timestamp with time zone, "
    "tz3 timestamp(3) with time zone, j json, jb jsonb";

// Keeps one session for its whole life, because a time zone set through run() has to hold for the
// queries both() makes later. The schema is also dropped at the start, in case an earlier run
// ended without its destructor.
struct Scratch {
    explicit Scratch(const Server& s) : server(s), conn(s.database_url()) {
        auto c = conn.connect();
        // A fatal gtest check returns from the function, which a constructor does not allow, hence
        // EXPECT here and the ASSERT inside run().
        EXPECT_TRUE(c) << c.error().message;
        run(std::string("drop schema if exists row_json_probe cascade; create schema row_json_probe; "
                        "create table row_json_probe.t (") + kColumns + ")");
    }
    ~Scratch() { (void)conn.run_script("drop schema if exists row_json_probe cascade"); }

    // The fatal check leaves only this function, so the caller carries on after a failed
    // statement. The quoted text is cut because one batch of random rows is very long.
    void run(const std::string& text) {
        auto r = conn.run_script(text);
        ASSERT_TRUE(r) << r.error().message << " in " << text.substr(0, 300);
    }

    // The table's columns with their kinds, read back from the catalog as the server reads them.
    std::vector<JsonColumn> columns() {
        // Positive attnum leaves out the system columns, and format_type with the modifier gives
        // names such as numeric(10,2), the form json_kind is asked about.
        auto r = conn.exec("select attname, format_type(atttypid, atttypmod) from pg_attribute "
                           "where attrelid = 'row_json_probe.t'::regclass and attnum > 0 and not attisdropped order by attnum");
        EXPECT_TRUE(r);
        std::vector<JsonColumn> out;
        for (int i = 0; r && i < r->rows(); ++i) {
            auto kind = json_kind(r->get(i, 1));
            EXPECT_TRUE(kind) << r->get(i, 1);
            // A column without a kind is left out of both texts, so they could still agree; the
            // check above is what fails the test then.
            if (kind) out.push_back({r->get(i, 0), *kind});
        }
        return out;
    }

    // json_agg's text and ours, for every row in key order.
    std::pair<std::string, std::string> both() {
        // Both texts must come from the same column list, row order and session, or a difference
        // would say nothing about rows_json. Ordering by the key fixes the row order.
        auto cols = columns();
        std::string list;
        for (const auto& c : cols) list += (list.empty() ? "" : ", ") + std::string("_t.") + quote_ident(c.name);
        std::string page = "select " + list + " from row_json_probe.t _t order by _t.k";
        // json_agg over no rows gives null, so coalesce supplies the empty array a page without
        // rows is answered with.
        auto agg = conn.exec("select coalesce(json_agg(_x), '[]'::json)::text from (" + page + ") _x");
        auto rows = conn.exec(page);
        EXPECT_TRUE(agg && rows);
        if (!agg || !rows) return {};
        return {agg->scalar(), rows_json(*rows, cols)};
    }

    const Server& server;
    Connection conn;
};

TEST(RowJson, TrickyValuesOfEveryTypeReadAsJsonAggWritesThem) {
    Scratch t(shared());
    {
        // Runs before the insert, while the table is still empty.
        auto [agg, ours] = t.both();
        EXPECT_EQ(ours, agg) << "an empty page";
        EXPECT_EQ(ours, "[]");
    }
    // Values go by position, in the order of kColumns. The raw string passes backslashes on
    // untouched, so it is PostgreSQL that reads the E'' escapes. Row 1 is null but for its key,
    // row 2 has escapes, lowest integers and BC dates, row 3 infinities and empty strings, row 4
    // highest integers and five-digit years. Short values in ch are padded: 'a' comes back with
    // two spaces.
    t.run(R"SQL(
        insert into row_json_probe.t values
        (1, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null, null),
        (2, E'quote " backslash \\ slash / tab \t nl \n cr \r bs \b ff \f bell \x07 esc \x1b del \x7f',
            '00000000-0000-4000-8000-00000000000a', 'é ü 中文 😀', 'a', true,
            -32768, -2147483648, -9223372036854775808, 'NaN', 0, 'Infinity', '-Infinity', '0044-03-15 BC',
            '0044-03-15 10:00:00.5 BC', '2020-02-29 23:59:59.999', '0001-01-01 00:00:00+00 BC', '2020-01-01 00:00:00.001+00',
            '{"b": [1, "x\u0001"], "a"  :  null}', '{"b": [1, "x\u0001"], "a": null, "c": "\"\\/"}'),
        (3, '', '00000000-0000-4000-8000-00000000000b', '', '', false,
            0, 0, 0, '-Infinity', -0.5, 'NaN', 1e300, 'infinity',
            'infinity', '-infinity', 'infinity', '-infinity', '"a string"', '"a string"'),
        (4, 'plain', '00000000-0000-4000-8000-00000000000c', 'x', 'abc', true,
            32767, 2147483647, 9223372036854775807, '123456789012345678901234567890.000000000000000001', 12345678.99,
            1.5e-7, -2.5e-300, '12000-12-31',
            '12000-12-31 23:59:59.123456', '1999-12-31 23:59:59', '12000-12-31 23:59:59.999999+00', '1970-01-01 00:00:00+00',
            '[]', '[[], {}, 1e5, -0.0, true, false, null]'),
        (5, E'\x01\x02\x1f', '00000000-0000-4000-8000-00000000000d', '  spaced  ', 'z', false,
            1, 1, 1, '1e-20', 1, 3.4e38, 0.1, '2000-01-01',
            '2000-01-01 00:00:00', '2000-01-01 00:00:00.5', '1900-01-01 00:00:00+00', '2024-06-30 12:34:56.789+00',
            'null', 'null')
    )SQL");
    // Offsets with minutes, seconds (local mean time before 1900s) and none.
    for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns", "Europe/Amsterdam", "Pacific/Kiritimati", "America/Los_Angeles"}) {
        // The stored rows stay the same; only the text this session gives the two columns with
        // time zone changes.
        t.run(std::string("set timezone = '") + zone + "'");
        auto [agg, ours] = t.both();
        EXPECT_EQ(ours, agg) << "time zone " << zone;
    }
    t.run("set timezone = 'UTC'");
}

// Random rows: strings of any character but NUL, numbers of every size and
// sign, times across eras; and a page far larger than any pull asks for.
TEST(RowJson, RandomRowsAndALargePageReadAsJsonAggWritesThem) {
    Scratch t(shared());
    // The seed is fixed so that a failure can be repeated. Raw output is reduced with a remainder,
    // since the standard leaves the results of its distributions to each library.
    std::mt19937 rng(20260601);
    // Gives 0 to n-1; n must be above zero, as it is the divisor.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto random_text = [&](int most) {
        std::string s;
        // Characters with JSON escapes, plus ones that take two, three and four bytes in UTF-8.
        // About a third of all characters come from here; the rest are 1 to 126, so NUL, which a
        // PostgreSQL text cannot hold, does not occur.
        static const char32_t extra[] = {U'"', U'\\', U'/', U'\n', U'\t', 0x7f, 0xe9, 0x4e2d, 0x1f600, 0x2028, 0xfeff};
        for (int n = pick(most + 1); n > 0; --n) {
            char32_t c = pick(3) == 0 ? extra[pick(static_cast<int>(std::size(extra)))] : static_cast<char32_t>(1 + pick(126));
            // Encodes the character as UTF-8, with the length chosen by its size: 0xe9 becomes c3
            // a9, 0x4e2d becomes e4 b8 ad and 0x1f600 becomes f0 9f 98 80.
            if (c < 0x80) {
                s += static_cast<char>(c);
            } else if (c < 0x800) {
                s += static_cast<char>(0xc0 | (c >> 6));
                s += static_cast<char>(0x80 | (c & 0x3f));
            } else if (c < 0x10000) {
                s += static_cast<char>(0xe0 | (c >> 12));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
                s += static_cast<char>(0x80 | (c & 0x3f));
            } else {
                s += static_cast<char>(0xf0 | (c >> 18));
                s += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
                s += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
                s += static_cast<char>(0x80 | (c & 0x3f));
            }
        }
        return s;
    };
    // Values go in as escaped literals (E'...' with every byte below 0x20 as \x..).
    auto literal = [](const std::string& s) {
        std::string out = "E'";
        // Read as unsigned, or the bytes of a multi-byte character could be negative and land in
        // the control branch below.
        for (unsigned char c : s) {
            if (c == '\'' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char buf[8];
                // Two digits every time, the most PostgreSQL reads after \x, so a following
                // character such as "a" is not taken into the number.
                std::snprintf(buf, sizeof buf, "\\x%02x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "'";
    };
    // Exponents within what a real holds, for every number column.
    auto number = [&] {
        static const char* special[] = {"'NaN'", "'Infinity'", "'-Infinity'", "0", "-0.0"};
        if (pick(10) == 0) return std::string(special[pick(static_cast<int>(std::size(special)))]);
        // The digits before the point reach about 4.3e9 and the exponent runs from -20 to 19, so
        // the largest value is near 4.3e28, well below the 3.4e38 a real can hold.
        std::string n = (pick(2) ? "-" : "") + std::to_string(rng()) + "." + std::to_string(rng() % 1000);
        if (pick(3) == 0) n += "e" + std::to_string(pick(40) - 20);
        return n;
    };
    // Years from 4000 BC (timestamps begin in 4713 BC) to 12000 AD.
    auto moment = [&] {
        char buf[64];
        bool bc = pick(8) == 0;
        // Days stop at 28 so that every month has them, and years start at 1 because there is no
        // year 0. One moment in four has no fraction of a second.
        std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d.%06d%s'", 1 + pick(bc ? 4000 : 12000), 1 + pick(12),
                      1 + pick(28), pick(24), pick(60), pick(60), pick(4) ? pick(1000000) : 0, bc ? " BC" : "");
        return std::string(buf);
    };
    auto maybe = [&](std::string v) { return pick(7) == 0 ? std::string("null") : v; };
    std::string insert;
    const int rows = 20000;
    for (int k = 0; k < rows; ++k) {
        std::string jtext = "{\"t\": " + std::string(pick(2) ? "[1, 2.50, \"x\"]" : "\"y\"") + "}";
        insert += (insert.empty() ? "insert into row_json_probe.t values " : ", ");
        // In the order of kColumns. The bounds fit the types: pick(65536) - 32768 spans smallint
        // exactly, and the bigint product stays below 2^63, as its factors are below 2^31 and
        // 2^32. The uuid is made by the database, so the seed does not repeat it.
        insert += "(" + std::to_string(k) + ", " + maybe(literal(random_text(24))) + ", " +
                  maybe("gen_random_uuid()") + ", " + maybe(literal(random_text(20))) + ", " +
                  maybe(literal(random_text(3))) + ", " + maybe(pick(2) ? "true" : "false") + ", " +
                  maybe(std::to_string(pick(65536) - 32768)) + ", " + maybe(std::to_string(static_cast<int>(rng()))) + ", " +
                  maybe(std::to_string(static_cast<long long>(rng() >> 1) * static_cast<long long>(rng()) * (pick(2) ? 1 : -1))) +
                  ", " + maybe(number()) + ", " + maybe(std::to_string(pick(100000000) - 50000000) + ".5") + ", " +
                  maybe(number()) + "::real, " + maybe(number()) + "::float8, " + maybe(moment() + "::date") + ", " +
                  maybe(moment()) + ", " + maybe(moment()) + ", " + maybe(moment() + "::timestamptz") + ", " +
                  maybe(moment() + "::timestamptz") + ", " + maybe(literal(jtext) + "::json") + ", " +
                  maybe(literal(jtext) + "::jsonb") + ")";
        // Sends 2000 rows at a time. The row count must stay a multiple of 2000, since no insert
        // follows the loop: the last batch goes out at k = 19999.
        if (k % 2000 == 1999) {
            t.run(insert);
            insert.clear();
        }
    }
    for (const char* zone : {"UTC", "Asia/Kathmandu"}) {
        t.run(std::string("set timezone = '") + zone + "'");
        auto [agg, ours] = t.both();
        // Equal sizes are required first, because the mismatch below walks the second text without
        // knowing its end. Comparing with == then keeps gtest from printing two huge texts.
        ASSERT_EQ(ours.size(), agg.size()) << "time zone " << zone;
        EXPECT_TRUE(ours == agg) << "time zone " << zone << ": first difference at byte "
                                 << std::mismatch(ours.begin(), ours.end(), agg.begin()).first - ours.begin();
    }
    t.run("set timezone = 'UTC'");
}

TEST(RowJson, TypesWithoutAKnownJsonFormStayWithJsonAgg) {
    struct Case {
        const char* type;
        bool known;
    };
    // A modifier must not hide a known type, even in the middle of the name as in timestamp(3)
    // with time zone, while an array is refused though its element type is known.
    const Case cases[] = {
        {"text", true},        {"uuid", true},          {"character varying(8)", true}, {"numeric(10,2)", true},
        {"timestamp(3) with time zone", true},          {"jsonb", true},                {"text[]", false},
        {"integer[]", false},  {"interval", false},     {"time without time zone", false},
        {"bytea", false},      {"inet", false},         {"some_domain", false},          {"public.mood", false},
    };
    for (const auto& c : cases) EXPECT_EQ(json_kind(c.type).has_value(), c.known) << c.type;

    Table table;
    table.types = {{"id", "text"}, {"tags", "text[]"}};
    EXPECT_TRUE(json_columns(table, {"id", "id"}));
    EXPECT_FALSE(json_columns(table, {"id", "tags"})) << "one column without a known form keeps the whole page in SQL";
}

}  // namespace
}  // namespace quillora::backend::testing

#pragma once

// A scratch schema the server's user may read, out of the catalog the server
// answers from, for tests that talk to the database through our own
// connection code.
#include <gtest/gtest.h>

#include <string>

#include "db.hpp"
#include "harness.hpp"

namespace quillora::backend::testing {

// Several statements on the server's database as its owner.
inline void script(const Server& server, const std::string& text) {
    Connection c(server.database_url());
    auto connected = c.connect();
    ASSERT_TRUE(connected) << connected.error().message;
    auto r = c.run_script(text);
    ASSERT_TRUE(r) << r.error().message << " in " << text;
}

// Schema `name` with a table t (id int primary key, name text) holding rows 1 "one" and 2 "two",
// readable by quillora_user; dropped again at the end of the test.
struct ProbeSchema {
    ProbeSchema(const Server& s, std::string name) : server(s), schema(std::move(name)) {
        script(server, "drop schema if exists " + schema + " cascade; create schema " + schema + "; " +
                           "create table " + schema + ".t (id int primary key, name text); " +
                           "insert into " + schema + ".t values (1, 'one'), (2, 'two'); " +
                           "grant usage on schema " + schema + " to quillora_user; " +
                           "grant select on " + schema + ".t to quillora_user");
    }
    ~ProbeSchema() { sql(server, "drop schema if exists " + schema + " cascade"); }
    const Server& server;
    std::string schema;
};

// A result's cells, "|" between columns and a line per row, null as "null".
inline std::string cells(const Result& r) {
    std::string out;
    for (int row = 0; row < r.rows(); ++row) {
        if (row) out += "\n";
        for (int col = 0; col < r.columns(); ++col) out += (col ? "|" : "") + (r.is_null(row, col) ? "null" : r.get(row, col));
    }
    return out;
}

}  // namespace quillora::backend::testing

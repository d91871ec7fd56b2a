// The database wrapper against real SQLite files: cursors, reading by index and name,
// binding, scalar queries, the failures and their messages, moves and a locked file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "data/Database.h"
#include "tests/fixture/TempDir.h"

namespace {

// Expects fn to throw CDbException with this code and this message.
void ExpectDbFailure(const std::function<void()>& fn, int code, const std::string& message) {
  try {
    fn();
    ADD_FAILURE() << "no CDbException; expected " << message;
  } catch (const CDbException& e) {
    EXPECT_EQ(e.errorCode(), code) << e.errorMessage();
    EXPECT_EQ(std::string(e.errorMessage()), message);
  }
}

const std::string kNoStatement = "DBWRAPPER_ERROR[1000]: Null Virtual Machine pointer";
const std::string kBadName = "DBWRAPPER_ERROR[1000]: Invalid field name requested";
const std::string kBadIndex = "DBWRAPPER_ERROR[1000]: Invalid field index requested";
const std::string kNotOpen = "DBWRAPPER_ERROR[1000]: Database not open";
const std::string kBadScalar = "DBWRAPPER_ERROR[1000]: Invalid scalar query";

// A database file with one small table T(ID, NAME, FLAG, NUM):
//   1 'uno' 'True' 4294967301 (2^32 + 5), 2 NULL NULL NULL, 3 'tre' 'true' '12abc'.
class DbTest : public ::testing::Test {
protected:
  void SetUp() override {
    db.open(dir.file("t.db"));
    db.execute("create table T (ID INTEGER PRIMARY KEY, NAME TEXT, FLAG TEXT, NUM);"
               "insert into T values (1, 'uno', 'True', 4294967301);"
               "insert into T values (2, NULL, NULL, NULL);"
               "insert into T values (3, 'tre', 'true', '12abc');");
  }

  fixture::TempDir dir{"kit-data"};
  CDbConnection db;
};

TEST_F(DbTest, CursorWalksRowsAndStaysAtTheEnd) {
  CDbQuery q = db.query("select ID from T order by ID;");
  std::string seen;
  while (!q.eof()) {
    seen += q.textField("ID");
    q.nextRow();
  }
  EXPECT_EQ(seen, "123");
  q.nextRow(); // a finished cursor must not start the statement again
  EXPECT_TRUE(q.eof());
  q.finalize();
  ExpectDbFailure([&] { q.eof(); }, 1000, kNoStatement);
}

TEST_F(DbTest, EmptyResultIsAtItsEndAtOnce) {
  CDbQuery q = db.query("select ID, NAME from T where ID > 99;");
  EXPECT_TRUE(q.eof());
  EXPECT_EQ(q.fieldCount(), 2);
  EXPECT_NO_THROW(q.finalize());
}

TEST_F(DbTest, QueryScalar) {
  db.execute("create table E (ID_ORI INTEGER);");
  const struct {
    const char* sql;
    int want;
  } cases[] = {
      {"select count(*) from E;", 0},
      {"select count(*) from T;", 3},
      {"select ifnull(max(id_ori)+1,1) as id from E;", 1},
      {"select '42abc';", 42},
      {"select '  -17';", -17},
      {"select '+8';", 8},
      {"select 'abc';", 0},
      {"select '';", 0},
      {"select NULL;", 0},
      {"select 4294967301;", 5},      // digits accumulate in 32 bits and wrap
      {"select 2147483648;", -2147483647 - 1},
      {"select 7, 9; select 1;", 7}, // first statement, first column
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(db.queryScalar(c.sql), c.want);
  }
  for (const char* sql : {"select 1 where 0;", "delete from E;"}) {
    SCOPED_TRACE(sql);
    ExpectDbFailure([&] { db.queryScalar(sql); }, 1000, kBadScalar);
  }
}

TEST_F(DbTest, IntAndTextFields) {
  CDbQuery q = db.query("select ID, NAME, NUM, FLAG from T order by ID;");
  EXPECT_EQ(q.intField("NUM", 0), 5); // 2^32 + 5 cut to its low 32 bits
  EXPECT_STREQ(q.textField("NAME", ""), "uno");
  EXPECT_STREQ(q.textField(1, ""), "uno");
  EXPECT_FALSE(q.isNull("NAME"));
  q.nextRow();
  EXPECT_EQ(q.intField("NUM", 0), 0);
  EXPECT_EQ(q.intField("NUM", -7), -7);
  EXPECT_EQ(q.intField(2, 0), 0);
  EXPECT_STREQ(q.textField("NAME", "<null>"), "<null>");
  EXPECT_EQ(q.fieldText(1), nullptr);
  EXPECT_EQ(q.fieldType(1), SQLITE_NULL);
  EXPECT_TRUE(q.isNull("NAME"));
  q.nextRow();
  EXPECT_EQ(q.intField("NUM", 0), 12); // SQLite's conversion of the text "12abc"
  EXPECT_EQ(q.fieldType(0), SQLITE_INTEGER);
  EXPECT_EQ(q.fieldType(1), SQLITE_TEXT);
}

TEST_F(DbTest, BoolFieldIsTrueOnlyForTheExactWord) {
  const struct {
    const char* stored; // null: NULL
    bool want;
  } cases[] = {
      {"True", true},   {"true", false},  {"TRUE", false}, {" True", false},
      {"True ", false}, {"False", false}, {"1", false},    {"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "NULL");
    CDbParams params;
    if (c.stored)
      params.add(c.stored);
    CDbQuery q = db.query(c.stored ? "select ? as FLAG;" : "select NULL as FLAG;", params);
    EXPECT_EQ(q.boolField("FLAG"), c.want);
  }
}

TEST_F(DbTest, FieldNamesMatchExactly) {
  CDbQuery q = db.query("select id, name as ALIAS, FLAG, FLAG from t where ID = 1;");
  EXPECT_EQ(q.fieldIndex("ID"), 0); // a plain column reports its declared name
  EXPECT_EQ(q.fieldIndex("ALIAS"), 1);
  EXPECT_EQ(q.fieldIndex("FLAG"), 2); // the first of two equal names
  for (const char* name : {"id", "Id", "NAME", "alias", "", "NOSUCH"}) {
    SCOPED_TRACE(name);
    ExpectDbFailure([&] { q.fieldIndex(name); }, 1000, kBadName);
    ExpectDbFailure([&] { q.textField(name, ""); }, 1000, kBadName);
  }
  ExpectDbFailure([&] { q.fieldIndex(nullptr); }, 1000, kBadName);
  ExpectDbFailure([&] { q.intField("flag", 0); }, 1000, kBadName);
  ExpectDbFailure([&] { q.boolField("flag"); }, 1000, kBadName);
  ExpectDbFailure([&] { q.isNull("flag"); }, 1000, kBadName);
}

TEST_F(DbTest, FieldIndexOutsideTheColumns) {
  CDbQuery q = db.query("select ID, NAME from T;");
  for (int index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    ExpectDbFailure([&] { q.fieldType(index); }, 1000, kBadIndex);
    ExpectDbFailure([&] { q.fieldText(index); }, 1000, kBadIndex);
    ExpectDbFailure([&] { q.intField(index, 0); }, 1000, kBadIndex);
    ExpectDbFailure([&] { q.textField(index, ""); }, 1000, kBadIndex);
  }
}

// Every cursor operation on a cursor without a statement: a default one, one finalized,
// and the source of a move.
TEST_F(DbTest, CursorWithoutStatement) {
  const struct {
    const char* name;
    std::function<void(CDbQuery&)> op;
  } ops[] = {
      {"eof", [](CDbQuery& q) { q.eof(); }},
      {"nextRow", [](CDbQuery& q) { q.nextRow(); }},
      {"fieldCount", [](CDbQuery& q) { q.fieldCount(); }},
      {"fieldIndex", [](CDbQuery& q) { q.fieldIndex("ID"); }},
      {"fieldType", [](CDbQuery& q) { q.fieldType(0); }},
      {"fieldText", [](CDbQuery& q) { q.fieldText(0); }},
      {"intField", [](CDbQuery& q) { q.intField("ID", 0); }},
      {"textField", [](CDbQuery& q) { q.textField(0, ""); }},
      {"boolField", [](CDbQuery& q) { q.boolField("ID"); }},
      {"isNull", [](CDbQuery& q) { q.isNull("ID"); }},
  };
  CDbQuery fresh;
  CDbQuery finalized = db.query("select ID from T;");
  finalized.finalize();
  CDbQuery movedFrom = db.query("select ID from T;");
  CDbQuery taker = std::move(movedFrom);
  for (CDbQuery* q : {&fresh, &finalized, &movedFrom}) {
    for (const auto& o : ops) {
      SCOPED_TRACE(o.name);
      ExpectDbFailure([&] { o.op(*q); }, 1000, kNoStatement);
    }
    EXPECT_NO_THROW(q->finalize());
  }
  EXPECT_EQ(taker.intField("ID", 0), 1);
}

TEST_F(DbTest, NotOpen) {
  CDbConnection closed;
  ExpectDbFailure([&] { closed.execute("select 1;"); }, 1000, kNotOpen);
  ExpectDbFailure([&] { closed.execute("select ?;", {1}); }, 1000, kNotOpen);
  ExpectDbFailure([&] { closed.query("select 1;"); }, 1000, kNotOpen);
  ExpectDbFailure([&] { closed.query("select ?;", {1}); }, 1000, kNotOpen);
  ExpectDbFailure([&] { closed.queryScalar("select 1;"); }, 1000, kNotOpen);
  ExpectDbFailure([&] { closed.prepare("select 1;"); }, 1000, kNotOpen);
  db.close();
  ExpectDbFailure([&] { db.query("select 1;"); }, 1000, kNotOpen);
  EXPECT_NO_THROW(db.close());
}

TEST_F(DbTest, EngineFailuresCarryCodeNameAndSqliteText) {
  const struct {
    const char* what;
    std::function<void()> fn;
    int code;
    const char* message;
  } cases[] = {
      {"syntax error from prepare", [&] { db.query("selec * from T;"); }, 1,
       "SQLITE_ERROR[1]: near \"selec\": syntax error"},
      {"no such table, plain execute", [&] { db.execute("insert into NOSUCH values (1);"); }, 1,
       "SQLITE_ERROR[1]: no such table: NOSUCH"},
      {"no such column, binding query", [&] { db.query("select NOSUCH from T where ID = ?;", {1}); },
       1, "SQLITE_ERROR[1]: no such column: NOSUCH"},
      // The release after the failed step gives the precise code.
      {"constraint in binding execute",
       [&] { db.execute("insert into T (ID, NAME) values (?, ?);", {1, "dup"}); }, 19,
       "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: T.ID"},
      {"constraint in plain execute", [&] { db.execute("insert into T (ID) values (1);"); }, 19,
       "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: T.ID"},
      {"failure in the first step",
       [&] { db.query("select abs(-9223372036854775807 - 1);"); }, 1,
       "SQLITE_ERROR[1]: integer overflow"},
      {"more values than placeholders, text",
       [&] { db.execute("update T set NAME = ? where ID = 1;", {"a", "b"}); }, 25,
       "SQLITE_RANGE[25]: Error binding string param"},
      // A text without a statement compiles to nothing that could be stepped.
      {"empty query", [&] { db.query("  -- nothing"); }, 1000, kNoStatement.c_str()},
      {"empty binding execute", [&] { db.execute("", {1}); }, 1000, kNoStatement.c_str()},
      {"more values than placeholders, integer",
       [&] { db.query("select ?;", {1, 2}); }, 25, "SQLITE_RANGE[25]: Error binding int param"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectDbFailure(c.fn, c.code, c.message);
  }
  // None of them left a statement or a transaction behind: the table is unchanged and the
  // connection can still write.
  EXPECT_EQ(db.queryScalar("select count(*) from T where NAME = 'uno';"), 1);
  EXPECT_EQ(db.execute("update T set NAME = 'x' where ID = 2;"), 1);
}

TEST_F(DbTest, FailedNextRowReleasesTheStatement) {
  db.execute("insert into T (ID, NUM) values (4, -9223372036854775807 - 1);");
  CDbQuery q = db.query("select abs(NUM) as A from T where ID in (1, 4) order by ID;");
  EXPECT_EQ(q.intField("A", 0), 5);
  ExpectDbFailure([&] { q.nextRow(); }, 1, "SQLITE_ERROR[1]: integer overflow");
  ExpectDbFailure([&] { q.eof(); }, 1000, kNoStatement);
  EXPECT_EQ(db.queryScalar("select count(*) from T;"), 4); // the connection stays usable
}

TEST_F(DbTest, MovedCursorKeepsItsConnection) {
  CDbConnection other;
  other.open(dir.file("other.db"));
  other.execute("create table N (V INTEGER); insert into N values (1);"
                "insert into N values (-9223372036854775807 - 1);");
  CDbQuery a = db.query("select ID from T;");
  CDbQuery b = other.query("select abs(V) as A from N;");
  a = std::move(b);
  ExpectDbFailure([&] { b.eof(); }, 1000, kNoStatement);
  EXPECT_EQ(a.intField("A", 0), 1);
  // The failure text comes from the connection of the moved statement.
  ExpectDbFailure([&] { a.nextRow(); }, 1, "SQLITE_ERROR[1]: integer overflow");
}

// A cursor standing at a row keeps a read lock on the file; assigning another cursor to it
// must release that statement, so a writer on a second connection gets through.
TEST_F(DbTest, AssignmentReleasesTheTargetsStatement) {
  CDbConnection writer;
  writer.open(dir.file("t.db"));
  writer.setBusyTimeout(0);
  CDbQuery q = db.query("select ID from T;");
  ASSERT_FALSE(q.eof());
  ExpectDbFailure([&] { writer.execute("delete from T where ID = 3;"); }, 5,
                  "SQLITE_BUSY[5]: database is locked");
  q = db.query("select ID from T where 0;");
  EXPECT_EQ(writer.execute("delete from T where ID = 3;"), 1);
}

TEST_F(DbTest, BoundTextsTravelUnchanged) {
  const std::string texts[] = {
      "O'Brien",
      "il \"vecchio\" file",
      "a; drop table T; --",
      "'); delete from T; --",
      "\xE0\xE8\xEC\xF2\xF9 \x80 \xFF", // 8-bit bytes of the system code page, not UTF-8
      "DataBase\\Original\\",
  };
  int id = 10;
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(db.execute("insert into T (ID, NAME) values (?, ?);", {id, text}), 1);
    CDbQuery q = db.query("select ID, NAME from T where NAME = ?;", {text});
    ASSERT_FALSE(q.eof());
    EXPECT_EQ(q.intField("ID", 0), id);
    EXPECT_EQ(std::string(q.textField("NAME", "")), text);
    q.nextRow();
    EXPECT_TRUE(q.eof());
    ++id;
  }
  EXPECT_EQ(db.queryScalar("select count(*) from T;"), 3 + static_cast<int>(std::size(texts)));
}

TEST_F(DbTest, BindingForms) {
  // A placeholder without a value is NULL; an integer keeps 64 bits.
  CDbQuery q = db.query("select ? as A, ? as B, typeof(?) as C;", {std::int64_t{1} << 40});
  EXPECT_EQ(q.fieldType(0), SQLITE_INTEGER);
  EXPECT_EQ(q.fieldText(0), std::string("1099511627776"));
  EXPECT_TRUE(q.isNull("B"));
  EXPECT_STREQ(q.textField("C", ""), "null");
  q.finalize();
  // The binding execute passes over rows a statement yields and counts the changes.
  EXPECT_NO_THROW(db.execute("select ID from T where ID > ?;", {0}));
  EXPECT_EQ(db.execute("update T set FLAG = ? where ID >= ?;", {"False", 2}), 2);
  EXPECT_EQ(db.execute("update T set FLAG = 'x'; update T set FLAG = 'y' where ID = 1;"), 1);
}

// The calling order of every write: begin, the one changing statement, then commit or, when
// it fails, rollback. A failed statement must leave nothing in progress, or the rollback
// itself would fail.
TEST_F(DbTest, GuardedWriteCommitsOrRollsBack) {
  CDbConnection reader;
  reader.open(dir.file("t.db"));
  const struct {
    const char* what;
    const char* sql;
    CDbParams params;
    bool fails;
    int rowsAfter;
  } cases[] = {
      {"insert", "insert into T (ID, NAME) values (?, ?);", {7, "sette"}, false, 4},
      {"duplicate key", "insert into T (ID, NAME) values (?, ?);", {1, "doppio"}, true, 4},
      {"no such column", "update T set NOSUCH = ? where ID = ?;", {"x", 1}, true, 4},
      {"surplus value", "delete from T where ID = ?;", {7, 8}, true, 4},
      {"delete", "delete from T where ID = ?;", {7}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    db.execute("begin transaction;");
    bool failed = false;
    try {
      db.execute(c.sql, c.params);
    } catch (const CDbException&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.fails);
    EXPECT_NO_THROW(db.execute(failed ? "rollback transaction;" : "commit transaction;"));
    EXPECT_EQ(reader.queryScalar("select count(*) from T;"), c.rowsAfter);
  }
}

TEST(DbFile, MissingFileIsCreatedEmpty) {
  fixture::TempDir dir("kit-data");
  CDbConnection db;
  db.open(dir.file("new.db"));
  EXPECT_TRUE(std::filesystem::exists(dir.file("new.db")));
  ExpectDbFailure([&] { db.query("select * from ORI;"); }, 1, "SQLITE_ERROR[1]: no such table: ORI");
}

TEST(DbFile, OpenFailureNamesTheCode) {
  fixture::TempDir dir("kit-data");
  CDbConnection db;
  ExpectDbFailure([&] { db.open(dir.file("no-such-folder/x.db")); }, 14,
                  "SQLITE_CANTOPEN[14]: unable to open database file");
}

// A second connection holds the write lock; the first waits out its busy timeout and
// fails with SQLITE_BUSY in every form, then works once the lock is gone.
TEST(DbFile, LockedFileFailsAfterTheBusyTimeout) {
  fixture::TempDir dir("kit-data");
  CDbConnection first, second;
  first.open(dir.file("lock.db"));
  first.execute("create table L (V INTEGER);");
  second.open(dir.file("lock.db"));
  second.execute("begin exclusive transaction;");
  second.execute("insert into L values (1);");
  first.setBusyTimeout(150);

  const struct {
    const char* what;
    std::function<void()> fn;
  } cases[] = {
      {"plain execute", [&] { first.execute("insert into L values (2);"); }},
      {"binding execute", [&] { first.execute("insert into L values (?);", {2}); }},
      {"query", [&] { first.query("select count(*) from L;"); }},
      {"queryScalar", [&] { first.queryScalar("select count(*) from L;"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    ExpectDbFailure(c.fn, 5, "SQLITE_BUSY[5]: database is locked");
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
  }
  second.execute("commit transaction;");
  EXPECT_EQ(first.queryScalar("select count(*) from L;"), 1);
}

TEST(DbException, CodeNames) {
  const struct {
    int code;
    const char* name;
  } cases[] = {
      {0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},    {5, "SQLITE_BUSY"},
      {14, "SQLITE_CANTOPEN"},   {19, "SQLITE_CONSTRAINT"}, {23, "SQLITE_AUTH"},
      {24, "SQLITE_FORMAT"},     {25, "SQLITE_RANGE"},   {26, "UNKNOWN_ERROR"},
      {99, "UNKNOWN_ERROR"},     {100, "SQLITE_ROW"},    {101, "SQLITE_DONE"},
      {266, "UNKNOWN_ERROR"},    {517, "UNKNOWN_ERROR"}, {1000, "DBWRAPPER_ERROR"},
      {-1, "UNKNOWN_ERROR"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(CDbException::codeName(c.code), c.name) << c.code;
  EXPECT_STREQ(CDbException(266, "disk I/O error").errorMessage(), "UNKNOWN_ERROR[266]: disk I/O error");
}

TEST(DbException, MessageOwnershipAndCopies) {
  EXPECT_STREQ(CDbException(1000, "Database not open").errorMessage(),
               "DBWRAPPER_ERROR[1000]: Database not open");
  EXPECT_STREQ(CDbException(1, nullptr).errorMessage(), "SQLITE_ERROR[1]: ");
  // A detail that SQLite allocated belongs to the exception (ASan would see a leak or a
  // double free here).
  CDbException owned(5, sqlite3_mprintf("%s", "database is locked"), true);
  EXPECT_STREQ(owned.errorMessage(), "SQLITE_BUSY[5]: database is locked");

  auto* original = new CDbException(19, "UNIQUE constraint failed: ORI.ID_ORI");
  CDbException copy(*original);
  CDbException assigned(0, "x");
  assigned = *original;
  delete original;
  EXPECT_EQ(copy.errorCode(), 19);
  EXPECT_STREQ(copy.errorMessage(), "SQLITE_CONSTRAINT[19]: UNIQUE constraint failed: ORI.ID_ORI");
  EXPECT_EQ(assigned.errorCode(), 19);
  EXPECT_STREQ(assigned.errorMessage(), copy.errorMessage());
}

} // namespace

namespace {

std::string FileBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

int FailureCode(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const CDbException& e) {
    return e.errorCode();
  }
  return 0;
}

} // namespace

// A database image in memory reads what the file's bytes hold, in either journal mode (a file
// in write-ahead-log mode reads though its copy carries no log), takes no write, and leaves the
// bytes it was given as they were; bytes that are no database fail at the first statement.
TEST(DbImage, ReadsTheBytesAndWritesNothing) {
  fixture::TempDir dir("kit-data");
  for (const char* journal : {"delete", "wal"}) {
    SCOPED_TRACE(journal);
    const std::string file = dir.file(std::string(journal) + ".db");
    {
      CDbConnection db;
      db.open(file);
      db.execute((std::string("pragma journal_mode=") + journal + ";").c_str());
      db.execute("create table T (V INTEGER); insert into T values (7);");
    }
    const std::string bytes = FileBytes(file);
    EXPECT_EQ(bytes[18] == 2, std::string(journal) == "wal");
    CDbConnection image;
    image.openImage(bytes.data(), bytes.size());
    EXPECT_EQ(image.queryScalar("select V from T;"), 7);
    EXPECT_EQ(FailureCode([&] { image.execute("insert into T values (8);"); }), SQLITE_READONLY);
    EXPECT_EQ(image.queryScalar("select count(*) from T;"), 1);
    EXPECT_EQ(FileBytes(file), bytes);
  }
  const std::string text = "not a database, only a text";
  CDbConnection image;
  image.openImage(text.data(), text.size());
  EXPECT_EQ(FailureCode([&] { image.query("select count(*) from sqlite_master;"); }), SQLITE_NOTADB);
  image.openImage(nullptr, 0);
  EXPECT_EQ(image.queryScalar("select count(*) from sqlite_master;"), 0);
}

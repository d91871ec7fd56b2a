// The database wrapper: one connection to an SQLite 3 file (CDbConnection), a forward-only
// cursor over one statement's rows (CDbQuery), the failure every operation throws
// (CDbException) and the list of values bound to a statement's "?" placeholders (CDbParams).
// Texts travel to SQLite and back byte for byte; the wrapper converts nothing.
#pragma once

#include <sqlite3.h>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "classlib/System.h"

// What the wrapper throws: a result code (SQLite's, or DbWrapperError for the wrapper's own
// checks) and the message "NAME[code]: detail" formatted by SQLite's printf.
class CDbException {
public:
  static constexpr int DbWrapperError = 1000;

  // The detail may be null (formatted as ""). When ownsDetail is set, the detail was
  // allocated by SQLite and is freed with sqlite3_free once the message is formatted.
  CDbException(int code, const char* detail, bool ownsDetail = false);
  CDbException(const CDbException& other);
  CDbException& operator=(const CDbException& other);
  virtual ~CDbException();

  int errorCode() const { return code; }
  // The formatted message, or "" when SQLite could not allocate one.
  const char* errorMessage() const { return message ? message : ""; }

  // Name of a result code: SQLite's primary codes, 100, 101 and 1000; anything else,
  // extended codes included, is "UNKNOWN_ERROR".
  static const char* codeName(int code);

private:
  int code;
  char* message = nullptr;
};

// One value bound to a placeholder: a text or a 64-bit integer.
class CDbValue {
public:
  CDbValue(const char* text) : isText_(true), text_(text ? text : "") {}
  CDbValue(AnsiString text) : isText_(true), text_(std::move(text)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool> && !std::same_as<I, char>)
  CDbValue(I value) : integer_(static_cast<std::int64_t>(value)) {}

  bool isText() const { return isText_; }
  const AnsiString& text() const { return text_; }
  std::int64_t integer() const { return integer_; }

private:
  bool isText_ = false;
  AnsiString text_;
  std::int64_t integer_ = 0;
};

// Ordered values; the value at position k (from 1) binds to the k-th placeholder.
class CDbParams {
public:
  CDbParams() = default;
  CDbParams(std::initializer_list<CDbValue> values) : values_(values) {}

  CDbParams& add(CDbValue value) {
    values_.push_back(std::move(value));
    return *this;
  }
  std::size_t size() const { return values_.size(); }
  const CDbValue& operator[](std::size_t i) const { return values_[i]; }

private:
  std::vector<CDbValue> values_;
};

// Forward-only cursor over the rows of one statement. Moved, never copied: the source of a
// move is left without a statement. The texts that fieldText and textField give point into
// SQLite's row buffer and stay valid until the cursor moves or releases its statement.
class CDbQuery {
public:
  CDbQuery() = default;
  CDbQuery(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement);
  CDbQuery(CDbQuery&& other) noexcept;
  // Releases the statement this cursor holds (a failure is swallowed), then takes over the
  // other's statement, connection and state.
  CDbQuery& operator=(CDbQuery&& other) noexcept;
  CDbQuery(const CDbQuery&) = delete;
  CDbQuery& operator=(const CDbQuery&) = delete;
  virtual ~CDbQuery();

  // Every operation below throws "Null Virtual Machine pointer" (1000) without a statement.
  int fieldCount();
  // First column whose name equals the given one exactly, letter case included; throws
  // "Invalid field name requested" for no match or a null name.
  int fieldIndex(const char* name);
  // Storage class of a column (1 integer ... 5 null); throws "Invalid field index requested"
  // for an index outside the columns, as do fieldText, intField and textField.
  int fieldType(int index);
  // Text of a column, or null for a NULL value.
  const char* fieldText(int index);

  // SQLite's integer conversion, cut to its low 32 bits; nullValue for a NULL column.
  int intField(int index, int nullValue = 0);
  int intField(const char* name, int nullValue = 0);
  const char* textField(int index, const char* nullValue = "");
  const char* textField(const char* name, const char* nullValue = "");
  // True exactly when the column holds the text "True", byte for byte.
  bool boolField(const char* name);
  bool isNull(const char* name);

  bool eof();
  // Steps to the next row. A failure releases the statement, whoever owns it, and throws.
  // At the end of the rows the cursor stays at the end.
  void nextRow();
  // Releases an owned statement; a non-zero result of the release throws. Without a
  // statement, or with one it does not own, it does nothing.
  void finalize();
  void requireStatement();

private:
  void releaseQuietly() noexcept;
  [[noreturn]] void throwLastError(int code);

  sqlite3* db = nullptr;
  sqlite3_stmt* stmt = nullptr;
  bool atEnd = true;
  int columnCount = 0;
  bool ownsStatement = false;
};

// One connection to one database file. Not copyable; the destructor closes it.
class CDbConnection {
public:
  static constexpr int DefaultBusyTimeoutMs = 60000;

  CDbConnection() = default;
  CDbConnection(const CDbConnection&) = delete;
  CDbConnection& operator=(const CDbConnection&) = delete;
  virtual ~CDbConnection();

  // Opens the file for reading and writing; a missing file is created as an empty
  // database. The busy timeout is applied again from busyTimeoutMs.
  void open(const char* path);
  void open(const AnsiString& path) { open(path.c_str()); }
  // Opens a copy of a database file's bytes, held in memory and read-only: nothing on disk is
  // read or written. Bytes that are no database open all the same; the first statement then
  // fails (SQLITE_NOTADB). A file in write-ahead-log mode is read as the bytes hold it, since a
  // copy carries no log.
  void openImage(const void* bytes, std::size_t size);
  // Closes the connection without looking at SQLite's answer; the handle is forgotten.
  void close();

  // Runs the whole text (several statements run in order); returns the rows changed by the
  // last one.
  int execute(const char* sql);
  // Runs one statement with its values bound, passing over any rows it yields.
  int execute(const char* sql, const CDbParams& params);
  // Compiles the first statement of the text and steps it once.
  CDbQuery query(const char* sql);
  CDbQuery query(const char* sql, const CDbParams& params);
  // The integer at the start of the text of column 0 of the first row; throws
  // "Invalid scalar query" when the statement gives no row or no column.
  int queryScalar(const char* sql);

  // Zero or less removes the wait.
  void setBusyTimeout(int milliseconds);
  void requireOpen();
  // Compiles the first statement of the text; the rest is ignored.
  sqlite3_stmt* prepare(const char* sql);

  bool isOpen() const { return handle != nullptr; }

private:
  void bind(sqlite3_stmt* statement, const CDbParams& params);
  CDbQuery firstStep(sqlite3_stmt* statement);
  [[noreturn]] void throwLastError(int code);

  sqlite3* handle = nullptr;
  int busyTimeoutMs = DefaultBusyTimeoutMs;
};

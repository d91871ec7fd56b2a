/*
 * Implements the SQLite wrapper. A connection opens a file or a read-only copy of a database's
 * bytes, compiles statements, binds values by position and hands back cursors that own their
 * statements. Each failure becomes a CDbException whose code and message are formatted with
 * SQLite's allocator. A query is stepped once before its cursor is returned, so a cursor starts on
 * its first row or already at its end, and nextRow advances from there. Cursors keep the
 * connection's handle only to read its latest error message.
 */
#include "data/Database.h"

#include <cstring>
#include <utility>

namespace {

constexpr const char* kNotOpen = "Database not open";
constexpr const char* kNoStatement = "Null Virtual Machine pointer";
constexpr const char* kBadIndex = "Invalid field index requested";
constexpr const char* kBadName = "Invalid field name requested";
constexpr const char* kBadScalar = "Invalid scalar query";
constexpr const char* kBindText = "Error binding string param";
constexpr const char* kBindInt = "Error binding int param";

// The integer at the start of a text: blanks, one sign, decimal digits; the value wraps
// at 32 bits as the digits accumulate. No digits give 0.
int leadingInteger(const char* text) {
  if (!text)
    return 0;
  while (*text == ' ')
    ++text;
  bool negative = false;
  if (*text == '+' || *text == '-')
    negative = *text++ == '-';
  // Unsigned so that overflow wraps with a defined result instead of being undefined signed
  // overflow.
  std::uint32_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  // Example: " -12abc" skips the blank, sees the minus and accumulates 12; 0u - 12 is 4294967284,
  // which converts back to -12.
  if (negative)
    value = 0u - value;
  return static_cast<int>(value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CDbException

CDbException::CDbException(int code, const char* detail, bool ownsDetail) : code(code) {
  // Example: code 19 and detail "x" give "SQLITE_CONSTRAINT[19]: x". The detail is freed only
  // after formatting, because the message holds its own copy.
  message = sqlite3_mprintf("%s[%d]: %s", codeName(code), code, detail ? detail : "");
  if (ownsDetail && detail)
    sqlite3_free(const_cast<char*>(detail));
}

// Each object owns its own buffer, so the copy is duplicated rather than shared; a null source
// message leaves this one null.
CDbException::CDbException(const CDbException& other) : code(other.code) {
  if (other.message)
    message = sqlite3_mprintf("%s", other.message);
}

CDbException& CDbException::operator=(const CDbException& other) {
  if (this == &other)
    return *this;
  // The copy is made before the old message is freed.
  char* copy = other.message ? sqlite3_mprintf("%s", other.message) : nullptr;
  sqlite3_free(message);
  message = copy;
  code = other.code;
  return *this;
}

CDbException::~CDbException() { sqlite3_free(message); }

namespace {

// A database failure that no handler catches reaches the application's error display with
// its message, though it shares no base with the class library's exceptions.
bool DescribeDbException(const std::exception_ptr& e, AnsiString& text) {
  try {
    // The stored exception is rethrown only to test its type; any other type answers false and
    // leaves text untouched.
    std::rethrow_exception(e);
  } catch (const CDbException& failure) {
    text = failure.errorMessage();
    return true;
  } catch (...) {
    return false;
  }
}

// The registration runs during static initialisation; the constant exists only to hold the call.
[[maybe_unused]] const bool kDbExceptionDescribed = RegisterExceptionDescriber(DescribeDbException);

} // namespace

const char* CDbException::codeName(int code) {
  static constexpr const char* kPrimary[] = {
      "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",
      "SQLITE_ABORT",    "SQLITE_BUSY",       "SQLITE_LOCKED",   "SQLITE_NOMEM",
      "SQLITE_READONLY", "SQLITE_INTERRUPT",  "SQLITE_IOERR",    "SQLITE_CORRUPT",
      "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",
      "SQLITE_EMPTY",    "SQLITE_SCHEMA",     "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT",
      "SQLITE_MISMATCH", "SQLITE_MISUSE",     "SQLITE_NOLFS",    "SQLITE_AUTH",
      "SQLITE_FORMAT",   "SQLITE_RANGE",
  };
  // Codes 0 to 25 index the table directly. Example: 5 gives "SQLITE_BUSY"; an extended code such
  // as 266 is out of range and matches no case, so it gives "UNKNOWN_ERROR".
  if (code >= 0 && code < static_cast<int>(std::size(kPrimary)))
    return kPrimary[code];
  switch (code) {
  case SQLITE_ROW:
    return "SQLITE_ROW";
  case SQLITE_DONE:
    return "SQLITE_DONE";
  case DbWrapperError:
    return "DBWRAPPER_ERROR";
  default:
    return "UNKNOWN_ERROR";
  }
}

// ---------------------------------------------------------------------------------------------
// CDbQuery

CDbQuery::CDbQuery(sqlite3* db, sqlite3_stmt* stmt, bool atEnd, bool ownsStatement)
    : db(db), stmt(stmt), atEnd(atEnd), columnCount(sqlite3_column_count(stmt)),
      ownsStatement(ownsStatement) {}

// The source loses its statement, so its destructor releases nothing.
CDbQuery::CDbQuery(CDbQuery&& other) noexcept
    : db(other.db), stmt(std::exchange(other.stmt, nullptr)), atEnd(other.atEnd),
      columnCount(other.columnCount), ownsStatement(other.ownsStatement) {}

CDbQuery& CDbQuery::operator=(CDbQuery&& other) noexcept {
  if (this == &other)
    return *this;
  // The old statement must be released before it is overwritten, or it would never be finalized.
  releaseQuietly();
  db = other.db;
  stmt = std::exchange(other.stmt, nullptr);
  atEnd = other.atEnd;
  columnCount = other.columnCount;
  ownsStatement = other.ownsStatement;
  return *this;
}

CDbQuery::~CDbQuery() { releaseQuietly(); }

void CDbQuery::releaseQuietly() noexcept {
  try {
    finalize();
  } catch (const CDbException&) {
    // A destructor and a move never throw; the statement is gone either way.
  }
}

// The message is read from the connection after any finalize, so it describes the latest failure.
void CDbQuery::throwLastError(int code) { throw CDbException(code, sqlite3_errmsg(db)); }

void CDbQuery::requireStatement() {
  if (!stmt)
    throw CDbException(CDbException::DbWrapperError, kNoStatement);
}

int CDbQuery::fieldCount() {
  requireStatement();
  return columnCount;
}

// A linear search with a byte comparison; with duplicate column names, the leftmost one wins.
int CDbQuery::fieldIndex(const char* name) {
  requireStatement();
  if (name) {
    for (int i = 0; i < columnCount; ++i) {
      const char* column = sqlite3_column_name(stmt, i);
      if (column && std::strcmp(column, name) == 0)
        return i;
    }
  }
  throw CDbException(CDbException::DbWrapperError, kBadName);
}

int CDbQuery::fieldType(int index) {
  requireStatement();
  if (index < 0 || index >= columnCount)
    throw CDbException(CDbException::DbWrapperError, kBadIndex);
  return sqlite3_column_type(stmt, index);
}

const char* CDbQuery::fieldText(int index) {
  requireStatement();
  if (index < 0 || index >= columnCount)
    throw CDbException(CDbException::DbWrapperError, kBadIndex);
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
}

int CDbQuery::intField(int index, int nullValue) {
  // The NULL check comes first because sqlite3_column_int would give 0 and hide the caller's
  // value. Example: intField(2, -1) on a NULL column gives -1.
  if (fieldType(index) == SQLITE_NULL)
    return nullValue;
  return sqlite3_column_int(stmt, index);
}

int CDbQuery::intField(const char* name, int nullValue) {
  return intField(fieldIndex(name), nullValue);
}

const char* CDbQuery::textField(int index, const char* nullValue) {
  if (fieldType(index) == SQLITE_NULL)
    return nullValue;
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
}

const char* CDbQuery::textField(const char* name, const char* nullValue) {
  return textField(fieldIndex(name), nullValue);
}

bool CDbQuery::boolField(const char* name) {
  // A NULL column gives null and so false; "true" in lower case is false too.
  const char* text = textField(fieldIndex(name), nullptr);
  return text && std::strcmp(text, "True") == 0;
}

bool CDbQuery::isNull(const char* name) { return fieldType(fieldIndex(name)) == SQLITE_NULL; }

bool CDbQuery::eof() {
  requireStatement();
  return atEnd;
}

void CDbQuery::nextRow() {
  requireStatement();
  // Stepping a finished statement again would run it from the start; a cursor at its
  // end stays there instead.
  if (atEnd)
    return;
  // The first step already happened in firstStep, so each call here moves exactly one row.
  int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    atEnd = false;
    return;
  }
  if (rc == SQLITE_DONE) {
    atEnd = true;
    return;
  }
  // The legacy compile routine reports a general error from the step; the release gives
  // the precise code.
  rc = sqlite3_finalize(std::exchange(stmt, nullptr));
  throwLastError(rc);
}

void CDbQuery::finalize() {
  // A statement the cursor does not own is left in place, still held in stmt.
  if (!stmt || !ownsStatement)
    return;
  int rc = sqlite3_finalize(std::exchange(stmt, nullptr));
  if (rc != SQLITE_OK)
    throwLastError(rc);
}

// ---------------------------------------------------------------------------------------------
// CDbConnection

CDbConnection::~CDbConnection() { close(); }

void CDbConnection::throwLastError(int code) { throw CDbException(code, sqlite3_errmsg(handle)); }

void CDbConnection::open(const char* path) {
  // A second open must not leak the first connection.
  close();
  // A null path becomes "", which SQLite opens as a private temporary database.
  int rc = sqlite3_open(path ? path : "", &handle);
  if (rc != SQLITE_OK)
    throwLastError(rc);
  // The busy timeout is applied again because the stored value belongs to the wrapper, not to the
  // new handle.
  setBusyTimeout(busyTimeoutMs);
}

void CDbConnection::openImage(const void* bytes, std::size_t size) {
  close();
  int rc = sqlite3_open_v2(":memory:", &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK)
    throwLastError(rc);
  // SQLite frees the copy when the connection closes; at least one byte, so that an empty
  // image has a buffer too.
  auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(size > 0 ? size : 1));
  if (!copy)
    throw CDbException(SQLITE_NOMEM, "out of memory");
  if (size > 0)
    std::memcpy(copy, bytes, size);
  // The header's read and write versions (bytes 18 and 19) are 2 in write-ahead-log mode, which
  // an image in memory cannot open; 1 reads the same pages without a log.
  constexpr std::size_t kReadVersion = 18, kWriteVersion = 19;
  // The size test makes sure both header bytes exist before they are read.
  if (size > kWriteVersion && copy[kReadVersion] == 2 && copy[kWriteVersion] == 2)
    copy[kReadVersion] = copy[kWriteVersion] = 1;
  const auto length = static_cast<sqlite3_int64>(size);
  // The size doubles as the buffer's capacity; the read-only flag means the image never has to
  // grow.
  rc = sqlite3_deserialize(handle, "main", copy, length, length,
                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
  if (rc != SQLITE_OK)
    throwLastError(rc);
  setBusyTimeout(busyTimeoutMs);
}

void CDbConnection::close() {
  if (!handle)
    return;
  // A failing close is not reported; the handle is dropped regardless.
  sqlite3_close(handle);
  handle = nullptr;
}

void CDbConnection::setBusyTimeout(int milliseconds) {
  // The value is stored even without a handle, so the next open applies it.
  busyTimeoutMs = milliseconds;
  if (handle)
    sqlite3_busy_timeout(handle, milliseconds);
}

void CDbConnection::requireOpen() {
  if (!handle)
    throw CDbException(CDbException::DbWrapperError, kNotOpen);
}

sqlite3_stmt* CDbConnection::prepare(const char* sql) {
  requireOpen();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare(handle, sql ? sql : "", -1, &statement, nullptr);
  if (rc != SQLITE_OK)
    throwLastError(rc);
  // A text of blanks or comments compiles to no statement; stepping it would report
  // misuse with a success code.
  if (!statement)
    throw CDbException(CDbException::DbWrapperError, kNoStatement);
  return statement;
}

int CDbConnection::execute(const char* sql) {
  requireOpen();
  char* error = nullptr;
  // The error text is allocated by SQLite; passing ownsDetail makes the exception free it.
  int rc = sqlite3_exec(handle, sql ? sql : "", nullptr, nullptr, &error);
  if (rc != SQLITE_OK)
    throw CDbException(rc, error, true);
  return sqlite3_changes(handle);
}

void CDbConnection::bind(sqlite3_stmt* statement, const CDbParams& params) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const CDbValue& value = params[i];
    // SQLite numbers placeholders from 1. Example: binding three values to two placeholders makes
    // the third bind return SQLITE_RANGE, thrown as "SQLITE_RANGE[25]: Error binding int param".
    const int position = static_cast<int>(i) + 1;
    int rc = value.isText()
                 ? sqlite3_bind_text(statement, position, value.text().c_str(), -1, SQLITE_TRANSIENT)
                 : sqlite3_bind_int64(statement, position, value.integer());
    if (rc != SQLITE_OK) {
      // The statement is finalized here because no caller holds it yet to release it.
      sqlite3_finalize(statement);
      throw CDbException(rc, value.isText() ? kBindText : kBindInt);
    }
  }
}

int CDbConnection::execute(const char* sql, const CDbParams& params) {
  sqlite3_stmt* statement = prepare(sql);
  bind(statement, params);
  int rc;
  // Any rows the statement yields are stepped past and discarded.
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE)
    throwLastError(sqlite3_finalize(statement));
  rc = sqlite3_finalize(statement);
  if (rc != SQLITE_OK)
    throwLastError(rc);
  return sqlite3_changes(handle);
}

CDbQuery CDbConnection::firstStep(sqlite3_stmt* statement) {
  int rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE)
    return CDbQuery(handle, statement, rc == SQLITE_DONE, true);
  throwLastError(sqlite3_finalize(statement));
}

CDbQuery CDbConnection::query(const char* sql) { return firstStep(prepare(sql)); }

CDbQuery CDbConnection::query(const char* sql, const CDbParams& params) {
  sqlite3_stmt* statement = prepare(sql);
  bind(statement, params);
  return firstStep(statement);
}

int CDbConnection::queryScalar(const char* sql) {
  CDbQuery cursor = query(sql);
  if (cursor.eof() || cursor.fieldCount() < 1)
    throw CDbException(CDbException::DbWrapperError, kBadScalar);
  // A NULL first column gives null text, which leadingInteger turns into 0; "42 rows" gives 42.
  int value = leadingInteger(cursor.fieldText(0));
  // An explicit finalize lets a failed release throw, where the destructor would swallow it.
  cursor.finalize();
  return value;
}

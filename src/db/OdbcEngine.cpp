#include "OdbcEngine.h"

#include "Odbc.h"

#include <algorithm>

namespace vantrel {

namespace {

// The connection handle, shared by the session and its statements: a
// statement that outlives the session's disconnect knows its handle went
// with the connection.
struct OdbcLink {
    odbc::Handle connection;
    bool connected = false;
};

bool isWarning(const DbDiagnostic &record) { return record.sqlState.startsWith(QLatin1String("01")); }

// Everything the driver reads or writes while an array runs: the parameter
// buffers, the row status array and the processed count.
struct ArrayCall {
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    int params = 0;
    SQLULEN count = 0;
    std::vector<SQLLEN> widths;
    std::vector<std::vector<SQLWCHAR>> buffers;
    std::vector<std::vector<SQLLEN>> lengths;
    std::vector<SQLUSMALLINT> status;
    SQLULEN processed = SQLULEN(kProcessedNotSet);

    std::optional<DbError> failure;      // the execute or a later result failed
    std::vector<DbDiagnostic> rowErrors; // the errors reported along the way

    void fill(const std::vector<QStringList> &rows);
    void bind();
    void run();
    void keepErrors();
};

// Column-wise buffers: one array of fixed-width UTF-16 texts and one of
// lengths per parameter.
void ArrayCall::fill(const std::vector<QStringList> &rows)
{
    widths.assign(size_t(params), 1);
    for (const QStringList &row : rows) {
        for (int p = 0; p < params; ++p)
            widths[size_t(p)] = std::max<SQLLEN>(widths[size_t(p)], row.value(p).size());
    }
    buffers.resize(size_t(params));
    lengths.assign(size_t(params), std::vector<SQLLEN>(count));
    for (int p = 0; p < params; ++p) {
        const size_t stride = size_t(widths[size_t(p)]) + 1;
        std::vector<SQLWCHAR> &buffer = buffers[size_t(p)];
        buffer.assign(stride * count, 0);
        for (size_t r = 0; r < count; ++r) {
            const QString value = rows[r].value(p);
            std::copy_n(reinterpret_cast<const SQLWCHAR *>(value.utf16()), value.size(), buffer.data() + r * stride);
            lengths[size_t(p)][r] = SQLLEN(value.size() * sizeof(SQLWCHAR));
        }
    }
    // Marked so that what the driver leaves unset is seen as unset.
    status.assign(count, kStatusNotSet);
}

void ArrayCall::keepErrors()
{
    for (DbDiagnostic &record : odbc::diagnostics(SQL_HANDLE_STMT, stmt)) {
        if (!isWarning(record))
            rowErrors.push_back(std::move(record));
    }
}

// Raises when the array cannot be bound: then no row ran.
void ArrayCall::bind()
{
    auto attr = [this](SQLINTEGER attribute, SQLPOINTER value, const char *what) {
        odbc::check(SQLSetStmtAttrW(stmt, attribute, value, 0), SQL_HANDLE_STMT, stmt, what);
    };
    attr(SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_BIND_BY_COLUMN),
         "SQLSetStmtAttr(SQL_ATTR_PARAM_BIND_TYPE)");
    attr(SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(count), "SQLSetStmtAttr(SQL_ATTR_PARAMSET_SIZE)");
    attr(SQL_ATTR_PARAM_STATUS_PTR, status.data(), "SQLSetStmtAttr(SQL_ATTR_PARAM_STATUS_PTR)");
    attr(SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, "SQLSetStmtAttr(SQL_ATTR_PARAMS_PROCESSED_PTR)");
    for (int p = 0; p < params; ++p) {
        const SQLLEN width = widths[size_t(p)];
        const SQLSMALLINT sqlType = width > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        odbc::check(SQLBindParameter(stmt, SQLUSMALLINT(p + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, SQLULEN(width),
                                     0, buffers[size_t(p)].data(), SQLLEN((width + 1) * SQLLEN(sizeof(SQLWCHAR))),
                                     lengths[size_t(p)].data()),
                    SQL_HANDLE_STMT, stmt, "SQLBindParameter");
    }
}

void ArrayCall::run()
{
    SQLRETURN rc = SQLExecute(stmt);
    if (rc == SQL_ERROR || rc == SQL_INVALID_HANDLE)
        failure = odbc::errorFrom(SQL_HANDLE_STMT, stmt, QStringLiteral("SQLExecute failed."));
    else if (rc == SQL_SUCCESS_WITH_INFO)
        keepErrors();
    // Later rows of an array may report their errors with the results that
    // follow. A driver without SQLMoreResults (IM001) has no more.
    while (!failure && rc != SQL_NO_DATA && (rc = SQLMoreResults(stmt)) != SQL_NO_DATA) {
        if (rc == SQL_SUCCESS_WITH_INFO) {
            keepErrors();
            continue;
        }
        if (odbc::succeeded(rc))
            continue;
        const std::vector<DbDiagnostic> records = odbc::diagnostics(SQL_HANDLE_STMT, stmt);
        if (std::any_of(records.begin(), records.end(),
                        [](const DbDiagnostic &r) { return r.sqlState == QLatin1String("IM001"); }))
            break;
        failure = records.empty() ? DbError(DbError::NotFound, QStringLiteral("SQLMoreResults failed."))
                                  : DbError(errorNumberFor(records), describe(records));
    }
}

class OdbcStatement final : public EngineStatement {
public:
    OdbcStatement(std::shared_ptr<OdbcLink> link, const EngineTraits &traits)
        : link_(std::move(link)), utf8_(traits.utf8Texts),
          handle_(odbc::allocate(SQL_HANDLE_STMT, link_->connection.get())),
          reader_(handle_.get(), link_->connection.get())
    {
    }
    ~OdbcStatement() override
    {
        // The connection's disconnect freed its statements.
        if (!link_->connected)
            handle_.forget();
    }

    bool execute(const QString &text) override
    {
        const SQLRETURN rc = odbc::check(odbc::execDirect(stmt(), text, utf8_), SQL_HANDLE_STMT, stmt(),
                                         "SQLExecDirect");
        return rc != SQL_NO_DATA;
    }
    std::vector<ColumnInfo> describe() override { return reader_.describe(); }
    bool fetch(RowBuffer &rows, const std::vector<ColumnInfo> &columns) override
    {
        return reader_.fetch(rows, columns);
    }
    bool moreResults() override
    {
        return odbc::check(odbc::moreResults(stmt()), SQL_HANDLE_STMT, stmt(), "SQLMoreResults") != SQL_NO_DATA;
    }
    void resolveBaseColumns(std::vector<ColumnInfo> &columns) override;
    std::vector<QString> primaryKeyColumns(const QString &catalog, const QString &schema,
                                           const QString &table) override;
    long long executeWith(const QString &text, const std::vector<std::optional<QString>> &values) override;
    void prepare(const QString &text, int parameterCount) override
    {
        odbc::check(odbc::prepare(stmt(), text, utf8_), SQL_HANDLE_STMT, stmt(), "SQLPrepare");
        parameterCount_ = parameterCount;
    }
    BatchResult executeArray(const std::vector<QStringList> &rows) override;
    void cancel() override { RowReader::cancel(stmt()); }

private:
    SQLHSTMT stmt() const { return handle_.get(); }

    std::shared_ptr<OdbcLink> link_;
    bool utf8_;
    odbc::Handle handle_;
    RowReader reader_;
    int parameterCount_ = 0;
};

void OdbcStatement::resolveBaseColumns(std::vector<ColumnInfo> &columns)
{
    for (size_t i = 0; i < columns.size(); ++i) {
        const auto column = SQLUSMALLINT(i + 1);
        QString table = odbc::columnAttribute(stmt(), column, SQL_DESC_BASE_TABLE_NAME);
        if (table.isEmpty())
            table = odbc::columnAttribute(stmt(), column, SQL_DESC_TABLE_NAME);
        columns[i].baseTable = table;
        columns[i].baseCatalog = odbc::columnAttribute(stmt(), column, SQL_DESC_CATALOG_NAME);
        columns[i].baseSchema = odbc::columnAttribute(stmt(), column, SQL_DESC_SCHEMA_NAME);
        columns[i].baseColumn = odbc::columnAttribute(stmt(), column, SQL_DESC_BASE_COLUMN_NAME);
    }
}

std::vector<QString> OdbcStatement::primaryKeyColumns(const QString &catalogName, const QString &schemaName,
                                                      const QString &tableName)
{
    QString name = tableName;
    QString schema = schemaName;
    QString catalog = catalogName;
    auto part = [](QString &text) { return text.isEmpty() ? nullptr : odbc::wide(text); };
    std::vector<QString> keys;
    const SQLRETURN rc = SQLPrimaryKeysW(stmt(), part(catalog), SQLSMALLINT(catalog.size()), part(schema),
                                         SQLSMALLINT(schema.size()), odbc::wide(name), SQLSMALLINT(name.size()));
    odbc::check(rc, SQL_HANDLE_STMT, stmt(), "SQLPrimaryKeys");
    RowReader reader(stmt());
    const std::vector<ColumnInfo> columns = reader.describe();
    RowBuffer row;
    while (reader.fetch(row, columns)) {
        if (columns.size() >= 4)
            keys.push_back(row.row(0).text(3));
        row.clear();
    }
    SQLFreeStmt(stmt(), SQL_CLOSE);
    return keys;
}

long long OdbcStatement::executeWith(const QString &text, const std::vector<std::optional<QString>> &values)
{
    odbc::check(odbc::prepare(stmt(), text, utf8_), SQL_HANDLE_STMT, stmt(), "SQLPrepare");
    // The bound values and their lengths are read by the execute.
    std::vector<QString> texts(values.size());
    std::vector<SQLLEN> lengths(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        texts[i] = values[i].value_or(QString());
        lengths[i] = values[i] ? SQLLEN(texts[i].size() * qsizetype(sizeof(SQLWCHAR))) : SQL_NULL_DATA;
        odbc::check(SQLBindParameter(stmt(), SQLUSMALLINT(i + 1), SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                     SQLULEN(std::max<qsizetype>(texts[i].size(), 1)), 0, odbc::wide(texts[i]),
                                     lengths[i], &lengths[i]),
                    SQL_HANDLE_STMT, stmt(), "SQLBindParameter");
    }
    const SQLRETURN rc = odbc::check(SQLExecute(stmt()), SQL_HANDLE_STMT, stmt(), "SQLExecute");
    SQLLEN changed = 0;
    if (rc != SQL_NO_DATA)
        odbc::check(SQLRowCount(stmt(), &changed), SQL_HANDLE_STMT, stmt(), "SQLRowCount");
    SQLFreeStmt(stmt(), SQL_CLOSE);
    SQLFreeStmt(stmt(), SQL_RESET_PARAMS);
    return changed;
}

BatchResult OdbcStatement::executeArray(const std::vector<QStringList> &rows)
{
    BatchResult result;
    if (rows.empty())
        return result;
    ArrayCall call;
    call.stmt = stmt();
    call.params = parameterCount_;
    call.count = rows.size();
    call.fill(rows);
    std::optional<DbError> notSent;
    try {
        call.bind();
        call.run();
    } catch (const DbError &error) {
        notSent = error;
    }
    SQLFreeStmt(stmt(), SQL_CLOSE);
    SQLFreeStmt(stmt(), SQL_RESET_PARAMS);
    // The status arrays live only for this call.
    SQLSetStmtAttrW(stmt(), SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
    SQLSetStmtAttrW(stmt(), SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
    if (notSent)
        throw *notSent;
    result.rows = rowOutcomes(std::vector<unsigned short>(call.status.begin(), call.status.end()), call.processed,
                              !call.failure);
    result.failure = call.failure;
    if (!result.failure && std::find(result.rows.begin(), result.rows.end(), RowOutcome::Failed) != result.rows.end())
        result.failure = call.rowErrors.empty()
                             ? DbError(DbError::NotFound, QStringLiteral("A row of the statement failed."))
                             : DbError(errorNumberFor(call.rowErrors), vantrel::describe(call.rowErrors));
    return result;
}

class OdbcSession final : public EngineSession {
public:
    explicit OdbcSession(std::shared_ptr<OdbcLink> link) : link_(std::move(link)) { describeDriver(); }
    ~OdbcSession() override { disconnect(); }

    const EngineTraits &traits() const override { return traits_; }
    std::unique_ptr<EngineStatement> newStatement() override
    {
        if (!link_->connected)
            throw DbError(DbError::NotFound, QStringLiteral("The connection is closed."));
        return std::make_unique<OdbcStatement>(link_, traits_);
    }
    void setAutocommit(bool on) override
    {
        odbc::check(SQLSetConnectAttrW(dbc(), SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF), 0),
                    SQL_HANDLE_DBC, dbc(), "SQLSetConnectAttr(SQL_ATTR_AUTOCOMMIT)");
    }
    void endTransaction(bool commit) override
    {
        if (!odbc::succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc(), commit ? SQL_COMMIT : SQL_ROLLBACK)))
            throw odbc::errorFrom(SQL_HANDLE_DBC, dbc(), QStringLiteral("SQLEndTran failed."));
    }
    void disconnect() override;

private:
    SQLHDBC dbc() const { return link_->connection.get(); }
    void describeDriver();

    std::shared_ptr<OdbcLink> link_;
    EngineTraits traits_;
};

void OdbcSession::disconnect()
{
    if (!link_->connected)
        return;
    // A transaction left open would keep its locks for as long as the
    // program runs: it is rolled back before the connection closes, and the
    // close is tried again after a refusal.
    SQLULEN autocommit = SQL_AUTOCOMMIT_ON;
    SQLGetConnectAttr(dbc(), SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr);
    if (autocommit == SQL_AUTOCOMMIT_OFF)
        SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_ROLLBACK);
    if (!odbc::succeeded(SQLDisconnect(dbc()))) {
        // Autocommit goes on only over a transaction rolled back: turned on
        // over a live one it would commit it.
        if (odbc::succeeded(SQLEndTran(SQL_HANDLE_DBC, dbc(), SQL_ROLLBACK)))
            SQLSetConnectAttr(dbc(), SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
        SQLDisconnect(dbc());
    }
    link_->connected = false;
}

// What the program needs to know of the driver behind a fresh connection.
void OdbcSession::describeDriver()
{
    SQLWCHAR dbms[64] = {};
    SQLSMALLINT dbmsBytes = 0;
    QString dbmsName;
    if (odbc::succeeded(SQLGetInfoW(dbc(), SQL_DBMS_NAME, dbms, sizeof(dbms), &dbmsBytes))) {
        // Some drivers count the terminating null in the length.
        dbmsName = odbc::fromWide(dbms, dbmsBytes / qsizetype(sizeof(SQLWCHAR))).section(QChar(0), 0, 0);
        // The SQLite driver refuses texts of several statements.
        traits_.oneStatementPerCall = dbmsName == QLatin1String("SQLite");
        traits_.postgreSqlStatements = dbmsName == QLatin1String("PostgreSQL");
        // The MariaDB and PostgreSQL drivers stop a statement through a
        // connection of their own.
        traits_.cancelMayBlock = dbmsName.contains(QLatin1String("MySQL"), Qt::CaseInsensitive) ||
                                 dbmsName.contains(QLatin1String("MariaDB"), Qt::CaseInsensitive) ||
                                 dbmsName.contains(QLatin1String("PostgreSQL"), Qt::CaseInsensitive);
    }
    // The SQLite driver's cancel closes the statement under a fetch running
    // on another thread.
    traits_.cancelsDuringFetch = !traits_.oneStatementPerCall;
    // The SQLite driver has narrow entry points only and takes texts as
    // UTF-8 there (see odbc::execDirect).
    traits_.utf8Texts = traits_.oneStatementPerCall;

    SQLCHAR driver[64] = {};
    SQLSMALLINT driverBytes = 0;
    if (odbc::succeeded(SQLGetInfo(dbc(), SQL_DRIVER_NAME, driver, sizeof(driver) - 1, &driverBytes)))
        traits_.cancelNeedsTheCallUnderWay = qstrncmp(reinterpret_cast<const char *>(driver), "libtdsodbc", 10) == 0;

    // The MDBTools driver (its DBMS name) reads Jet files and refuses every
    // change with a parse error; it does not say that it only reads.
    traits_.readOnly = dbmsName.compare(QLatin1String("MDBTOOLS"), Qt::CaseInsensitive) == 0;

    // Asked in the narrow form: the driver manager's conversion of the wide
    // one reads past the end of what the MDBTools driver writes.
    SQLCHAR quote[8] = {};
    SQLSMALLINT quoteBytes = 0;
    if (odbc::succeeded(SQLGetInfo(dbc(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof(quote) - 1, &quoteBytes))) {
        const auto *text = reinterpret_cast<const char *>(quote);
        const QString trimmed = QString::fromLatin1(text, qstrnlen(text, sizeof(quote) - 1)).trimmed();
        if (!trimmed.isEmpty())
            traits_.identifierQuote = trimmed;
    }
}

} // namespace

std::unique_ptr<EngineSession> openOdbcSession(const QString &odbcString, int loginTimeoutSeconds)
{
    auto link = std::make_shared<OdbcLink>();
    odbc::Handle handle = odbc::allocate(SQL_HANDLE_DBC, odbc::environment());
    SQLSetConnectAttr(handle.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(SQLLEN(loginTimeoutSeconds)),
                      0);
    SQLSMALLINT outLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(handle.get(), nullptr, odbc::wide(odbcString), SQLSMALLINT(odbcString.size()),
                                           nullptr, 0, &outLength, SQL_DRIVER_NOPROMPT);
    if (!odbc::succeeded(rc))
        throw odbc::errorFrom(SQL_HANDLE_DBC, handle.get(), QStringLiteral("The connection could not be opened."));
    link->connection = std::move(handle);
    link->connected = true;
    return std::make_unique<OdbcSession>(std::move(link));
}

} // namespace vantrel

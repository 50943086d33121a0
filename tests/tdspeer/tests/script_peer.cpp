/*
 * A scripted engine for the peer's tests, together with the DB-Library handlers that record what
 * the client is told. The engine answers each batch or procedure name with a fixed reply, built up
 * token by token, and notes the request in g_script. The handlers collect messages and errors in
 * g_seen, so a test can compare what was sent with what arrived. Replies depend on the request
 * alone, not on what came before.
 */
#include "tests/tdspeer/tests/script_peer.h"

namespace tdspeer_test {

// What the engine was asked to do. The engine functions change it only while holding its mutex.
Script g_script;
// What the client's handlers received. They take no lock.
Seen g_seen;
// Far longer than one packet can hold in the 2048-byte size of the test login record, so the value
// has to span packets.
const std::string kLongText(100000, 'x');

// Adds one entry to each of four lists, so the same index means the same message in all of them. A
// null string is stored as an empty one.
int on_msg(DBPROCESS*, DBINT msgno, int, int severity, char* text, char* server, char*, int) {
  g_seen.servers.push_back(server ? server : "");
  g_seen.msgnos.push_back(msgno);
  g_seen.texts.push_back(text ? text : "");
  g_seen.severities.push_back(severity);
  return 0;
}

int on_err(DBPROCESS*, int, int dberr, int, char*, char*) {
  g_seen.errnos.push_back(dberr);
  // Makes the DB-Library call that failed return an error to the test; INT_EXIT would end the
  // program.
  return INT_CANCEL;
}

bool saw_msg(int msgno) {
  for (int m : g_seen.msgnos) {
    if (m == msgno) return true;
  }
  return false;
}

namespace {

// This and the helpers below clear `null`, which a PeerValue starts with set; a field filled in
// without that would go out as null.
PeerValue int_value(std::int64_t i) {
  PeerValue v;
  v.null = false;
  v.i = i;
  return v;
}

PeerValue float_value(double f) {
  PeerValue v;
  v.null = false;
  v.f = f;
  return v;
}

PeerValue text_value(const std::string& s) {
  PeerValue v;
  v.null = false;
  v.bytes = s;
  return v;
}

PeerValue date_value(std::int32_t days, std::uint32_t time) {
  PeerValue v;
  v.null = false;
  v.days = days;
  v.time = time;
  return v;
}

PeerColumn column(const char* name, int type) {
  PeerColumn c;
  c.name = name;
  c.type = type;
  return c;
}

PeerMessage message(int number, int severity, const std::string& text) {
  PeerMessage m;
  m.number = number;
  m.severity = severity;
  m.text = text;
  return m;
}

// A null return, with the message already in the reply, refuses the login, and such a login is not
// counted as opened. Otherwise all sessions share the address of g_script as their handle.
void* script_open(void*, const tdspeer::LoginRecord& login, Reply& reply) {
  if (login.user == "refused_by_engine") {
    PeerMessage m = message(4002, 14, "Login failed.");
    m.server = login.server;  // the peer gives the name the client used, port and all
    reply_message(reply, m);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_script.mu);
  ++g_script.opened;
  return &g_script;
}

bool script_use(void*, const std::string& db, Reply& reply) {
  if (db == "caldb") return true;
  reply_message(reply, message(911, 11,
                               "Attempt to locate entry in sysdatabases for database '" + db +
                                   "' by name failed - no entry found under that name. Make "
                                   "sure that name is entered properly."));
  return false;
}

// The batch text must match exactly, capitals and spaces included; anything else is answered as a
// syntax error.
void script_language(void*, const std::string& text, Reply& reply) {
  {
    // The lock covers only the recording and is gone before the reply is built.
    std::lock_guard<std::mutex> lock(g_script.mu);
    g_script.batches.push_back(text);
  }
  if (text == "select rows") {
    PeerResult r;
    r.columns = {column("id", tdspeer::kSybInt4), column("small", tdspeer::kSybInt2),
                 column("tiny", tdspeer::kSybInt1), column("weight", tdspeer::kSybFlt8),
                 column("ratio", tdspeer::kSybReal), column("name", tdspeer::kSybVarchar),
                 column("code", tdspeer::kSybChar), column("useafter", tdspeer::kSybDatetime),
                 column("comment", tdspeer::kSybText)};
    // One value per column, in column order. The fractions are exact in binary, so even the 4-byte
    // REAL gives back 0.25 unchanged. The date is 2 January 2000, 01:00:00.5: 36525 days, and 300
    // * 3600 + 150 ticks.
    r.rows.push_back({int_value(1), int_value(-2), int_value(200), float_value(2.5),
                      float_value(0.25), text_value("acs_f555w"), text_value("A"),
                      date_value(36525, 300 * 3600 + 150), text_value("first comment")});
    // The edge row: the lowest and highest integers of their types, a large negative float, and
    // nulls. The smallest integer is written as a subtraction because 2147483648 does not fit an
    // int. The empty "code" reaches the client as a null, like the null "name" before it.
    r.rows.push_back({int_value(-2147483647 - 1), int_value(32767), int_value(0),
                      float_value(-1e300), float_value(-3.5), PeerValue{}, text_value(""),
                      PeerValue{}, PeerValue{}});
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
  } else if (text == "select empty") {
    PeerResult r;
    r.columns = {column("id", tdspeer::kSybInt4)};
    // With no rows the client still gets the column description, which sets this apart from a
    // statement that has no result.
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 0);
  } else if (text == "two results") {
    PeerResult a, b;
    a.columns = {column("a", tdspeer::kSybInt4)};
    a.rows = {{int_value(1)}, {int_value(2)}};
    b.columns = {column("b", tdspeer::kSybVarchar), column("c", tdspeer::kSybInt4)};
    b.rows = {{text_value("x"), int_value(3)}};
    reply_result(reply, a);
    // Written as if it were the last; the "more" bit is added to it when the second DONE follows.
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
    reply_result(reply, b);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 1);
  } else if (text == "update three") {
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 3);
  } else if (text == "create table t (a int)") {
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneFinal, 0);
  } else if (text == "insert duplicate") {
    reply_message(reply, message(2601, 14,
                                 "Attempt to insert duplicate key row in object 't' with unique "
                                 "index 'ti'"));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneError, 0);
  } else if (text == "print hello") {
    // Severity 10 is informational, so the DONE after it carries no error bit.
    reply_message(reply, message(0, 10, "hello"));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneFinal, 0);
  } else if (text == "select long text") {
    PeerResult r;
    r.columns = {column("comment", tdspeer::kSybText)};
    r.rows = {{text_value(kLongText)}};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 1);
  } else if (text == "select long char") {
    PeerResult r;
    r.columns = {column("name", tdspeer::kSybVarchar)};
    // 1000 bytes is past the 255 that a 1-byte length allows, and the short value has to travel in
    // the same column.
    r.rows = {{text_value(std::string(1000, 'c'))}, {text_value("short")}};
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 2);
  } else if (text == "select many") {
    PeerResult r;
    r.columns = {column("n", tdspeer::kSybInt4), column("pad", tdspeer::kSybVarchar)};
    // The padding alone comes to 5000 * 200 = 1000000 bytes, and the numbers 0 to 4999 let a
    // reader notice a lost or repeated row.
    for (int k = 0; k < 5000; ++k) r.rows.push_back({int_value(k), text_value(std::string(200, 'p'))});
    reply_result(reply, r);
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneCount, 5000);
  } else {
    reply_message(reply, message(156, 15, "Incorrect syntax near '" + text + "'."));
    reply_done(reply, tdspeer::kTokenDone, tdspeer::kDoneError, 0);
  }
}

void script_rpc(void*, const tdspeer::Request& call, Reply& reply) {
  {
    std::lock_guard<std::mutex> lock(g_script.mu);
    g_script.calls.push_back(call);
  }
  if (call.text == "get_comp") {
    // One result, then the return parameters computed from the inputs.
    PeerResult r;
    r.columns = {column("compname", tdspeer::kSybVarchar)};
    r.rows = {{text_value("acs_f555w")}};
    reply_result(reply, r);
    // Ends a statement inside the procedure; the call itself ends with the DONEPROC below, after
    // the return status and parameters.
    reply_done(reply, tdspeer::kTokenDoneInProc, tdspeer::kDoneCount, 1);
    reply_return_status(reply, 0);
    std::vector<PeerColumn> outs;
    std::vector<PeerValue> vals;
    for (std::size_t k = 0; k < call.params.size(); ++k) {
      // Inputs are left out, so `outs` and `vals` grow together and stay matched by index.
      if (!call.params[k].output) continue;
      PeerColumn c = call.params[k];
      outs.push_back(c);
      // The type is the one decoded from the request, where a client's VARCHAR has become SYBCHAR;
      // strings take the default case.
      switch (c.type) {
        case tdspeer::kSybInt4: vals.push_back(int_value(42)); break;
        case tdspeer::kSybInt2: vals.push_back(int_value(-7)); break;
        case tdspeer::kSybFlt8: vals.push_back(float_value(6.25)); break;
        case tdspeer::kSybReal: vals.push_back(float_value(1.5)); break;
        default: vals.push_back(text_value("returned text")); break;
      }
    }
    reply_return_params(reply, outs, vals);
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneFinal, 0);
  } else if (call.text == "fails") {
    // The failure shows only in the return status: there is no message, and the DONEPROC has no
    // error bit.
    reply_return_status(reply, -6);
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneFinal, 0);
  } else {
    reply_message(reply, message(2812, 16, "Stored procedure '" + call.text + "' not found."));
    reply_done(reply, tdspeer::kTokenDoneProc, tdspeer::kDoneError, 0);
  }
}

// Counts sessions ended, to be held against `opened`; the handle is not freed, as it points to the
// global g_script.
void script_close(void*) {
  std::lock_guard<std::mutex> lock(g_script.mu);
  ++g_script.closed;
}

}  // namespace

// No deadlock injection of its own: the peer answers those requests itself.
const tdspeer::PeerEngine kScriptEngine = {"script",   script_open,  script_use, script_language,
                                           script_rpc, script_close, nullptr,    nullptr};

}  // namespace tdspeer_test

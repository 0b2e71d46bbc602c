// An HTTP answer as the server tests read it: its status, body and the body as JSON (discarded when it is
// none), with status 0 when no answer came.
#pragma once

#include <httplib.h>

#include <string>

#include "document/Document.h"

namespace apptest {

struct Answer {
  int status = 0;
  qelapp::Json json;
  std::string body;
};

inline Answer ReadAnswer(const httplib::Result& result) {
  Answer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.body = result->body;
  answer.json = qelapp::Json::parse(result->body, nullptr, false);
  return answer;
}

}  // namespace apptest

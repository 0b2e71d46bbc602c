// The host calls that take an annotation out of the model, as OK's removal makes them: the floor of OK's
// page (floor_page.h) and of the documents' benchmarks.
#pragma once

class QELBaseUnknown;
class QELIMCXConnection;

namespace bench {

// The host calls that take one annotation and its aggregate out of the connection, as Remove and OK do.
void RemoveDirectly(QELBaseUnknown* annotation, QELIMCXConnection* connection);

}  // namespace bench

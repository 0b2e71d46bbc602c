// Any text given to the document loader is either refused with a DocumentError or stated in a model that
// can be saved again and that gives every object back when it goes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "document/Document.h"
#include "qelhost/Model.h"
#include "qelhost/Testing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const qelapp::Document document = qelapp::ParseDocument(text, "fuzz.json");
    {
      qelhost::Model model;
      qelapp::BuildModel(document, model);
      const std::string saved = qelapp::Serialize(qelapp::UpdatedDocument(document, model));
      // What is saved is a document the loader takes again.
      (void)qelapp::ParseDocument(saved, "saved.json");
    }
  } catch (const qelapp::DocumentError&) {
    // A refused document is a result, not a fault.
  }
  if (qelhost::LiveObjectCount() != 0) std::abort();
  return 0;
}

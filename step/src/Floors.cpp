// OpenCASCADE's own write of a model it read: the floor the export's time is measured against (the read
// alone, the import's floor, is ReadWithOpenCascade).
#include <unistd.h>

#include <Interface_Static.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <XCAFApp_Application.hxx>

#include <filesystem>

#include "Occt.h"

namespace qelstep {

// Returns the size in bytes of the file written, or 0 when the read or the transfer into the
// document fails.
std::size_t ReadAndWriteWithOpenCascade(const std::string& path) {
  detail::MessageCapture capture;
  STEPCAFControl_Reader reader;
  reader.SetGDTMode(true);
  reader.SetNameMode(true);
  reader.SetColorMode(true);
  if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) return 0;
  Handle(TDocStd_Document) doc;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", doc);
  std::size_t size = 0;
  if (reader.Transfer(doc)) {
    std::string out = (std::filesystem::temp_directory_path() / "qelstep-floor-XXXXXX.stp").string();
    // The 4 is the length of ".stp", which mkstemps leaves in place while it fills in the X's. It
    // creates the file, and the writer later opens it by name, so the descriptor is not needed.
    const int fd = ::mkstemps(out.data(), 4);
    if (fd >= 0) {
      ::close(fd);
      // Interface_Static is global to the process, so this schema stays set after the function
      // returns.
      Interface_Static::SetCVal("write.step.schema", "AP242DIS");
      STEPCAFControl_Writer writer;
      writer.SetDimTolMode(true);
      writer.SetNameMode(true);
      writer.SetColorMode(true);
      if (writer.Transfer(doc, STEPControl_AsIs)) writer.Write(out.c_str());
      std::error_code ignored;
      size = static_cast<std::size_t>(std::filesystem::file_size(out, ignored));
      ::unlink(out.c_str());
    }
  }
  // Clears the labels and their children before the application closes the document.
  doc->Main().Root().ForgetAllAttributes(true);
  XCAFApp_Application::GetApplication()->Close(doc);
  return size;
}

}  // namespace qelstep

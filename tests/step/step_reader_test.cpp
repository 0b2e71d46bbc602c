// The read model's own index of what the transfer made, against OpenCASCADE's answer for each shape: the
// entity a shape was made from, the first in the transfer's order where several made it, orientation aside.
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <TopExp.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Vertex.hxx>
#include <TransferBRep.hxx>
#include <Transfer_TransientProcess.hxx>
#include <XSControl_TransferReader.hxx>

#include "Model.h"
#include "QELHostTest.h"
#include "step_support.h"

namespace {

class ModelIndexTest : public qelhost::testing::QELHostTest {};

// CTC-01: every shape a transferred entity was made into, solids and the shapes its product structure
// made into the same solid among them.
TEST_F(ModelIndexTest, EveryShapeOfTheTransferNamesTheEntityTheReaderNames) {
  const std::unique_ptr<qelstep::detail::Model> model =
      qelstep::detail::ReadModel(steptest::Nist("nist_ctc_01_asme1_ap242.stp"), {});
  const Handle(XSControl_TransferReader) reader = model->session->TransferReader();
  const Handle(Transfer_TransientProcess) process = reader->TransientProcess();
  TopTools_IndexedMapOfShape results;  // orientation aside, as the lookup is
  int madeTwice = 0;                   // results more than one entity was made into
  for (int i = 1; i <= process->NbMapped(); ++i) {
    const TopoDS_Shape result = TransferBRep::ShapeResult(process->MapItem(i));
    if (result.IsNull()) continue;
    if (results.Contains(result))
      ++madeTwice;
    else
      results.Add(result);
  }
  ASSERT_GT(results.Extent(), 100);
  ASSERT_GT(madeTwice, 0) << "no shape here tells the first entity from a later one";
  for (int i = 1; i <= results.Extent(); ++i) {
    const TopoDS_Shape& shape = results(i);
    const int expected = model->Number(reader->EntityFromShapeResult(shape, 1));
    ASSERT_NE(expected, 0);
    EXPECT_EQ(model->EntityOf(shape), expected) << "result " << i << " of " << results.Extent();
    EXPECT_EQ(model->EntityOf(shape.Reversed()), expected) << "result " << i << ", reversed";
  }
  EXPECT_EQ(model->EntityOf(BRepBuilderAPI_MakeVertex(gp_Pnt(1, 2, 3)).Vertex()), 0);
  EXPECT_EQ(model->EntityOf(TopoDS_Shape()), 0);
}

}  // namespace

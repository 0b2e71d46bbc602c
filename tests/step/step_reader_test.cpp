// The read model's own index of what the transfer made, against OpenCASCADE's answer for each shape: the
// entity a shape was made from, the first in the transfer's order made into it as it is, orientation and
// all (the reader's own lookup answers for a shape made in another orientation only).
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

// CTC-01: every shape a transferred entity was made into, as made and reversed; among them shapes several
// entities were made into, whose reversed shape the reader gives the last of.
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
  int turnedElsewhere = 0;  // results whose reversed shape the reader gives another entity for
  for (int i = 1; i <= results.Extent(); ++i) {
    const TopoDS_Shape& shape = results(i);
    const int expected = model->Number(reader->EntityFromShapeResult(shape, 1));
    const int reversed = model->Number(reader->EntityFromShapeResult(shape.Reversed(), 1));
    ASSERT_NE(expected, 0);
    if (reversed != expected) ++turnedElsewhere;
    EXPECT_EQ(model->EntityOf(shape), expected) << "result " << i << " of " << results.Extent();
    EXPECT_EQ(model->EntityOf(shape.Reversed()), reversed) << "result " << i << ", reversed";
  }
  EXPECT_GT(turnedElsewhere, 0) << "no shape here tells the orientation asked for";
  EXPECT_EQ(model->EntityOf(BRepBuilderAPI_MakeVertex(gp_Pnt(1, 2, 3)).Vertex()), 0);
  EXPECT_EQ(model->EntityOf(TopoDS_Shape()), 0);
}

}  // namespace

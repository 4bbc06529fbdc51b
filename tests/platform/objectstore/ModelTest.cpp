/*
 * Checks that Model::validate names each kind of model fault, by applying one change per case to
 * the library model and looking for an expected phrase in the error. It also checks the model's
 * inheritance queries and the schema names derived from it: every entity of a hierarchy maps to
 * its root's t_ table, attributes to a_ columns, to-one links to r_ columns, and both sides of a
 * many-to-many link share one j_ table.
 */
#include "StoreFixture.h"

namespace storetest {
namespace {

struct ModelCase {
    const char *name;
    // Applied to a fresh library model before validation.
    std::function<void(Model &)> change;
    const char *expectedError; // empty: the model is sound
};

class ModelValidation : public ::testing::TestWithParam<ModelCase> { };

TEST_P(ModelValidation, ReportsTheFault)
{
    auto model = libraryModel();
    GetParam().change(*model);
    const QString error = model->validate();
    // An empty expectation means no error at all; otherwise only the phrase must appear, so the
    // rest of the message may change.
    if (QString::fromUtf8(GetParam().expectedError).isEmpty())
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    else
        EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().expectedError))) << error.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, ModelValidation,
    ::testing::Values(ModelCase {"sound", [](Model &) {}, ""},
        ModelCase {"duplicateEntity", [](Model &m) { m.addEntity({QStringLiteral("Tag")}); }, "duplicate entity"},
        ModelCase {"unknownParent",
            [](Model &m) {
                // Parent Nope is not an entity of the model.
                m.addEntity({QStringLiteral("X"), QStringLiteral("Nope")});
            },
            "unknown parent"},
        ModelCase {"unknownDestination",
            [](Model &m) {
                m.addEntity({QStringLiteral("X"), {}, {},
                    {{QStringLiteral("r"), QStringLiteral("Nope"), QStringLiteral("q")}}});
            },
            "unknown destination"},
        ModelCase {"missingInverse",
            [](Model &m) {
                // Tag has no relationship named nothing to serve as the inverse.
                m.addEntity({QStringLiteral("X"), {}, {},
                    {{QStringLiteral("r"), QStringLiteral("Tag"), QStringLiteral("nothing")}}});
            },
            "unknown inverse"},
        ModelCase {"inverseOfAnother",
            [](Model &m) {
                // Tag.docs exists but pairs with Doc.tags, not with X.r.
                m.addEntity({QStringLiteral("X"), {}, {},
                    {{QStringLiteral("r"), QStringLiteral("Tag"), QStringLiteral("docs")}}});
            },
            "not each other's inverse"},
        ModelCase {"badName",
            [](Model &m) {
                m.addEntity({QStringLiteral("X"), {}, {{QStringLiteral("a b"), AttributeType::String}}});
            },
            "bad property name"},
        ModelCase {"shadowedProperty",
            [](Model &m) {
                // X inherits title from Node and declares it again.
                m.addEntity(
                    {QStringLiteral("X"), QStringLiteral("Node"), {{QStringLiteral("title"), AttributeType::String}}});
            },
            "duplicate property"}),
    [](const ::testing::TestParamInfo<ModelCase> &info) { return std::string(info.param.name); });

TEST(ModelQueries, InheritanceAndLookups)
{
    auto model = libraryModel();
    // SmartFolder derives from Node, so it reaches Node's attributes and relationships, while Node
    // lacks SmartFolder's data.
    EXPECT_EQ(model->rootEntity(QStringLiteral("SmartFolder")), QStringLiteral("Node"));
    EXPECT_TRUE(model->isKindOf(QStringLiteral("SmartFolder"), QStringLiteral("Node")));
    EXPECT_FALSE(model->isKindOf(QStringLiteral("Node"), QStringLiteral("SmartFolder")));
    EXPECT_EQ(model->entityAndSubentities(QStringLiteral("Node")),
        (QStringList {QStringLiteral("Node"), QStringLiteral("SmartFolder")}));
    EXPECT_NE(model->attribute(QStringLiteral("SmartFolder"), QStringLiteral("title")), nullptr);
    EXPECT_NE(model->relationship(QStringLiteral("SmartFolder"), QStringLiteral("parent")), nullptr);
    EXPECT_EQ(model->attribute(QStringLiteral("Node"), QStringLiteral("data")), nullptr);
}

TEST(SchemaNames, FollowTheRules)
{
    auto model = libraryModel();
    EXPECT_EQ(schema::tableName(*model, QStringLiteral("SmartFolder")), QStringLiteral("t_Node"));
    EXPECT_EQ(schema::attributeColumn(QStringLiteral("title")), QStringLiteral("a_title"));
    EXPECT_EQ(schema::toOneColumn(QStringLiteral("node")), QStringLiteral("r_node"));
    const auto *tags = model->relationship(QStringLiteral("Doc"), QStringLiteral("tags"));
    const auto *docs = model->relationship(QStringLiteral("Tag"), QStringLiteral("docs"));
    // The join table is the same whichever side asks; ownerIsSource is true only when asked from
    // Doc, the side the table is named after.
    const schema::JoinTable fromDoc = schema::joinTable(*model, QStringLiteral("Doc"), *tags);
    const schema::JoinTable fromTag = schema::joinTable(*model, QStringLiteral("Tag"), *docs);
    EXPECT_EQ(fromDoc.table, QStringLiteral("j_Doc_tags"));
    EXPECT_EQ(fromTag.table, fromDoc.table);
    EXPECT_TRUE(fromDoc.ownerIsSource);
    EXPECT_FALSE(fromTag.ownerIsSource);
    EXPECT_TRUE(schema::isManyToMany(*model, QStringLiteral("Doc"), *tags));
    EXPECT_FALSE(schema::isManyToMany(
        *model, QStringLiteral("Node"), *model->relationship(QStringLiteral("Node"), QStringLiteral("files"))));
}

} // namespace
} // namespace storetest

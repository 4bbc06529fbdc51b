/*
 * Sets up store tests by building the test library model, opening a persistent store under the
 * test home directory, and giving a fixture with a main-queue context over that store. SetUp opens
 * the store first and then creates the context, so every test starts with both in place. The
 * helpers insert records, build fetch requests from predicate strings, fetch and read titles, and
 * pump the event loop. They report a failed open, parse or fetch through EXPECT with the error
 * text, then return what they got, so the caller decides whether to go on.
 */
#pragma once

#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/PersistentStore.h"
#include "testsupport/TempHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace storetest {

using namespace platform::objectstore;

// A small library: folders (with smart folders as a sub-entity), documents
// with a metadata record, tags and an index record with a default of -1.
inline std::shared_ptr<Model> libraryModel(int version = 1, const QString &name = QStringLiteral("TestLibrary"))
{
    // The version and name are parameters so a test can build the same entities as a different
    // model.
    auto model = std::make_shared<Model>(name, version);
    // sortID defaults to -1; children, and below them Doc's metadata and index, use
    // DeleteRule::Cascade, while the other relationships leave the rule unset.
    model->addEntity({QStringLiteral("Node"), {},
        {{QStringLiteral("title"), AttributeType::String}, {QStringLiteral("type"), AttributeType::Integer32},
            {QStringLiteral("sortID"), AttributeType::Integer32, QVariant(-1)},
            {QStringLiteral("isTrash"), AttributeType::Boolean}},
        {{QStringLiteral("parent"), QStringLiteral("Node"), QStringLiteral("children"), false},
            {QStringLiteral("children"), QStringLiteral("Node"), QStringLiteral("parent"), true, DeleteRule::Cascade},
            {QStringLiteral("files"), QStringLiteral("Doc"), QStringLiteral("node"), true}}});
    // SmartFolder names Node as its parent and adds only a binary data attribute.
    model->addEntity(
        {QStringLiteral("SmartFolder"), QStringLiteral("Node"), {{QStringLiteral("data"), AttributeType::Binary}}, {}});
    model->addEntity({QStringLiteral("Doc"), {},
        {{QStringLiteral("title"), AttributeType::String}, {QStringLiteral("path"), AttributeType::String},
            {QStringLiteral("isTrash"), AttributeType::Boolean}, {QStringLiteral("size"), AttributeType::Integer64},
            {QStringLiteral("rating"), AttributeType::Double}, {QStringLiteral("added"), AttributeType::Date},
            {QStringLiteral("level"), AttributeType::Integer16}},
        {{QStringLiteral("node"), QStringLiteral("Node"), QStringLiteral("files"), false},
            {QStringLiteral("metadata"), QStringLiteral("Meta"), QStringLiteral("doc"), false, DeleteRule::Cascade},
            {QStringLiteral("tags"), QStringLiteral("Tag"), QStringLiteral("docs"), true},
            {QStringLiteral("index"), QStringLiteral("Index"), QStringLiteral("doc"), false, DeleteRule::Cascade}},
        {{QStringLiteral("isTrash"), QStringLiteral("node")}, {QStringLiteral("path")}}});
    model->addEntity({QStringLiteral("Meta"), {},
        {{QStringLiteral("comment"), AttributeType::String}, {QStringLiteral("opened"), AttributeType::Date}},
        {{QStringLiteral("doc"), QStringLiteral("Doc"), QStringLiteral("metadata"), false}}});
    model->addEntity({QStringLiteral("Tag"), {},
        {{QStringLiteral("name"), AttributeType::String, {}, true},
            {QStringLiteral("isTrash"), AttributeType::Boolean}},
        {{QStringLiteral("docs"), QStringLiteral("Doc"), QStringLiteral("tags"), true}}});
    // The default is a qint64 so that it has the same type as the Integer64 attribute.
    model->addEntity({QStringLiteral("Index"), {},
        {{QStringLiteral("skDocumentID"), AttributeType::Integer64, QVariant(qint64(-1))}},
        {{QStringLiteral("doc"), QStringLiteral("Doc"), QStringLiteral("index"), false}}});
    return model;
}

inline QString storePath(const QString &name = QStringLiteral("library.db"))
{
    // Stores live in the store folder under the test home directory; the name lets a test open a
    // second file beside the default one.
    return testsupport::homePath() + QStringLiteral("/store/") + name;
}

inline std::shared_ptr<PersistentStore> openStore(
    const QString &path = storePath(), std::shared_ptr<Model> model = libraryModel())
{
    // CreateIfMissing makes a new file if none exists; on failure the error is reported and a null
    // store is returned for the caller to check.
    auto result = PersistentStore::open(std::move(model), path, PersistentStore::OpenMode::CreateIfMissing);
    EXPECT_TRUE(result.store) << result.error.toStdString();
    return result.store;
}

// Pumps the main thread's event loop until `done` holds (or a generous
// safety limit passes, which fails the test rather than hanging it).
inline bool pumpUntil(const std::function<bool()> &done)
{
    // A 30-second limit; pumpUntil returns false when it passes, so the caller must check the
    // result.
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each pass runs pending events for up to 10 ms, then yields so that other threads can
        // make progress toward `done`.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

inline QStringList titles(const std::vector<ManagedObjectPtr> &objects, const QString &key = QStringLiteral("title"))
{
    QStringList list;
    for (const ManagedObjectPtr &object : objects)
        list.append(object->valueForKey(key).toString());
    return list;
}

inline FetchRequest request(const QString &entity, PredicatePtr predicate = nullptr)
{
    FetchRequest fetch = FetchRequest::fetchRequestWithEntityName(entity);
    // A null predicate leaves the request without one.
    fetch.predicate = std::move(predicate);
    return fetch;
}

inline PredicatePtr where(const QString &format, const QVariantList &arguments = {})
{
    PredicateResult result = Predicate::parse(format, arguments);
    EXPECT_TRUE(result.ok()) << format.toStdString() << ": " << result.error.toStdString();
    // On a parse failure the EXPECT records the format and the error, and whatever predicate the
    // result holds is returned.
    return result.predicate;
}

// A store and a main-queue context over it.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        store = openStore();
        // ASSERT here ends SetUp, so no context is created over a null store.
        ASSERT_TRUE(store);
        context = ManagedObjectContext::create(ConcurrencyType::MainQueue, store);
    }

    ManagedObjectPtr insert(const QString &entity, const QVariantMap &values = {})
    {
        ManagedObjectPtr object = context->insertNewObjectForEntityForName(entity);
        for (auto it = values.begin(); it != values.end(); ++it)
            object->setValueForKey(it.value(), it.key());
        return object;
    }

    std::vector<ManagedObjectPtr> fetch(const FetchRequest &fetchRequest)
    {
        FetchResult result = context->executeFetchRequest(fetchRequest);
        // A failed fetch is reported with its error, and its objects are still returned.
        EXPECT_TRUE(result.ok()) << result.error.toStdString();
        return result.objects;
    }

    std::shared_ptr<PersistentStore> store;
    std::shared_ptr<ManagedObjectContext> context;
};

} // namespace storetest

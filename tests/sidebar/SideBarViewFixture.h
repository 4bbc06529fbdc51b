/*
 * Builds a shown side-bar outline view over a small two-section node tree, and owns a delegate
 * that records what the view asks it. SetUp resets user defaults and turns item counts on before
 * the nodes are made, so that the count of 7 on Documents is drawn. It then builds the model over
 * the finished tree, attaches the view to the model and the delegate, and waits until the window
 * is exposed. TearDown destroys the view before resetting the defaults again. The helpers send
 * synthetic mouse and context-menu events straight to the viewport, at points taken from each
 * node's visual rect.
 */
#pragma once

#include "NodeTreeTestModel.h"

#include "platform/foundation/UserDefaults.h"
#include "sidebar/QWNode.h"
#include "sidebar/QWSideBarImageCell.h"
#include "sidebar/QWSideBarOutlineView.h"
#include "sidebar/SideBarSettings.h"
#include "theme/QWThemeManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// An owner that records what the view asks and answers as the library side
// bar does: headers are not selectable, and every row has a menu.
class RecordingSideBarOwner : public QObject, public QWSideBarOutlineViewDelegate {
public:
    // Refuses a null node and any node whose isRoot() is true, which here means the LIBRARY and
    // INDEX FOLDER headers. Every call is counted, whether it is answered yes or no.
    std::optional<bool> outlineViewShouldSelectItem(QWSideBarOutlineView *, QWNode *node) override
    {
        ++shouldSelectAsked;
        return node && !node->isRoot();
    }
    bool providesContextMenus() const override { return true; }
    // Counts the request and keeps the rows it was asked about. The menu is created here without a
    // parent, with a single action.
    QMenu *outlineViewMenuByIndexSet(QWSideBarOutlineView *, const QModelIndexList &rows) override
    {
        ++menusAsked;
        menuRows = rows;
        auto *menu = new QMenu;
        menu->addAction(QStringLiteral("Item"));
        return menu;
    }
    // Reports are appended in arrival order, so a test can read the latest visible rect from the
    // end of the list.
    void outlineViewScrollRectChange(QWSideBarOutlineView *, const QRect &visibleRect) override
    {
        scrollReports.append(visibleRect);
    }

    // A new fixture is made for each test, so these counters and lists start empty in every test.
    int shouldSelectAsked = 0;
    int menusAsked = 0;
    QModelIndexList menuRows;
    QList<QRect> scrollReports;
};

// A library-like tree in a shown view: LIBRARY (Documents with a count of 7,
// Trash), INDEX FOLDER (an index folder with one sub-folder, and a missing
// one without).
class SideBarViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Resetting first means every test writes the count setting over the same defaults.
        platform::UserDefaults::resetStandardUserDefaults();
        SideBarSettings::setShowSideBarItemCount(true);
        // Called after the setting is written, so the image cell's drawing of counts follows the
        // value just set.
        QWSideBarImageCell::updateDrawNumberCount();

        // The unnamed top node is not kept in the fixture; it is reached only through the model
        // built from it.
        auto root = QWNode::create();
        library = QWNode::create(QStringLiteral("LIBRARY"), QWNodeTypeRoot);
        documents = QWNode::create(QStringLiteral("Documents"), QWNodeTypeDocuments);
        documents->setRightNumber(7);
        trash = QWNode::create(QStringLiteral("Trash"), QWNodeTypeTrash);
        indexFolders = QWNode::create(QStringLiteral("INDEX FOLDER"), QWNodeTypeRoot);
        folder = QWNode::create(QStringLiteral("Papers"), QWNodeTypeIndexFolder);
        // Built from a path rather than a title, and placed under Papers further down.
        subFolder = QWNode::createWithSubIndexFolder(QStringLiteral("/tmp/Papers/2024"));
        missing = QWNode::create(QStringLiteral("Gone"), QWNodeTypeIndexFolder);
        // Only this node carries the warning flag, and it is given no children.
        missing->setBoolShowWarning(true);
        root->addChild(library);
        library->addChild(documents);
        library->addChild(trash);
        root->addChild(indexFolders);
        indexFolders->addChild(folder);
        folder->addChild(subFolder);
        indexFolders->addChild(missing);

        // The model is made only after every node is linked, so it sees the whole tree from the
        // start.
        model = std::make_unique<NodeTreeTestModel>(root);
        view = std::make_unique<QWSideBarOutlineView>();
        view->setModel(model.get());
        // The owner is declared before the view, so it outlives the view even if TearDown is
        // skipped.
        view->setSideBarDelegate(&owner);
        view->setIsCoustomDrawTriangle(true);
        view->resize(220, 400);
        // Both sections are expanded, so Documents, Trash, Papers and Gone are visible rows.
        // Papers itself stays collapsed, so its sub-folder has no visible rect.
        view->expand(model->indexOf(library.get()));
        view->expand(model->indexOf(indexFolders.get()));
        view->show();
        // An ASSERT in SetUp ends the test here, before any geometry is read from a window that
        // was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        view.reset();
        platform::UserDefaults::resetStandardUserDefaults();
    }

    QModelIndex indexOf(const QWNodePtr &node) const { return model->indexOf(node.get()); }
    // The rect from visualRect is in viewport coordinates, which is what the event helpers below
    // expect.
    QPoint centreOf(const QWNodePtr &node) const { return view->visualRect(indexOf(node)).center(); }
    QWidget *viewport() const { return view->viewport(); }

    void mouse(QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton,
        Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Only a press reports its button as held. A release or a plain move reports no buttons,
        // as Qt's state is once the button is up.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        // The event's button is NoButton for a move and the given button otherwise. The global
        // position is mapped from the viewport.
        QMouseEvent event(type, pos, viewport()->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
            buttons, modifiers);
        QApplication::sendEvent(viewport(), &event);
    }
    // A move with the left button held since a press.
    void moveHolding(const QPoint &pos)
    {
        QMouseEvent event(
            QEvent::MouseMove, pos, viewport()->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport(), &event);
    }
    void click(const QPoint &pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        mouse(QEvent::MouseButtonPress, pos, Qt::LeftButton, modifiers);
        mouse(QEvent::MouseButtonRelease, pos, Qt::LeftButton, modifiers);
    }
    void rightClick(const QPoint &pos)
    {
        // The press and release come first and the QContextMenuEvent last. The view's menu is
        // triggered by the context-menu event, not by the right button alone.
        mouse(QEvent::MouseButtonPress, pos, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, pos, Qt::RightButton);
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, viewport()->mapToGlobal(pos));
        QApplication::sendEvent(viewport(), &event);
    }
    void closeMenu()
    {
        // Does nothing when the view has no menu open, so it can be called after any test.
        if (QMenu *menu = view->shownContextMenu())
            menu->close();
    }

    RecordingSideBarOwner owner;
    // Kept so that tests can look up indexes and row centres by node.
    QWNodePtr library, documents, trash, indexFolders, folder, subFolder, missing;
    std::unique_ptr<NodeTreeTestModel> model;
    std::unique_ptr<QWSideBarOutlineView> view;
};

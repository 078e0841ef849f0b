// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "app/list/dropfile.h"

using carrowick::TDropFile;

namespace {

struct Dropped {
    QObject* sender;
    std::string fileWithPath;
    std::string fileName;
    std::string extension;
};

// Counts the drag and drop events that reach it, and refuses them itself.
class CountingWidget : public QWidget {
public:
    int enters = 0;
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        ++enters;
        event->ignore();
    }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        event->ignore();
    }
};

// An item view's handlers run behind its viewport; the model takes no URLs.
class CountingTreeView : public QTreeView {
public:
    int enters = 0;
    int drops = 0;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        ++enters;
        QTreeView::dragEnterEvent(event);
    }
    void dropEvent(QDropEvent* event) override {
        ++drops;
        QTreeView::dropEvent(event);
    }
};

struct DragResult {
    bool accepted;
    Qt::DropAction action;
};

// Where an item view gets its drops.
QWidget* receiverOf(QWidget* target) {
    auto* view = qobject_cast<QAbstractItemView*>(target);
    return view != nullptr ? view->viewport() : target;
}

DragResult sendDragEnter(QWidget* target, const QList<QUrl>& urls,
                         Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent event(QPoint(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiverOf(target), &event);
    return {event.isAccepted(), event.dropAction()};
}

// A whole drag as a file manager makes it: Qt delivers a drop only after a drag entered.
DragResult sendDrop(QWidget* target, const QList<QUrl>& urls,
                    Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction) {
    sendDragEnter(target, urls, actions);
    QMimeData mime;
    mime.setUrls(urls);
    QDropEvent event(QPointF(5, 5), actions, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(receiverOf(target), &event);
    return {event.isAccepted(), event.dropAction()};
}

QUrl local(const QString& path) { return QUrl::fromLocalFile(path); }

}  // namespace

class TestDropFile : public QObject {
    Q_OBJECT

private:
    std::vector<Dropped> m_dropped;

    void record(TDropFile& drop) {
        drop.setOnDropFile([this](QObject* sender, const std::string& path, const std::string& name,
                                  const std::string& ext) {
            m_dropped.push_back({sender, path, name, ext});
        });
    }

private slots:
    void init() { m_dropped.clear(); }

    void threeFilesInOrder_data() {
        QTest::addColumn<bool>("treeView");
        QTest::newRow("plain widget") << false;
        QTest::newRow("tree view") << true;
    }
    void threeFilesInOrder() {
        QFETCH(bool, treeView);
        QWidget form;
        QStandardItemModel model;
        auto* tree = new CountingTreeView;
        auto* plain = new CountingWidget;
        tree->setParent(&form);
        plain->setParent(&form);
        tree->setModel(&model);
        QWidget* target = treeView ? static_cast<QWidget*>(tree) : plain;

        TDropFile drop(&form);
        drop.setDropTarget(target);
        record(drop);
        QCOMPARE(drop.dropTarget(), target);
        QCOMPARE(drop.hookedWidget(), receiverOf(target));
        QVERIFY(receiverOf(target)->acceptDrops());

        const QList<QUrl> urls{local("/music/one.wav"), local("/music/two.wav"),
                               local("/other/three.wav")};
        // The target refuses these itself; the component still takes them, as a copy.
        const DragResult enter = sendDragEnter(target, urls);
        QVERIFY(enter.accepted);
        QCOMPARE(enter.action, Qt::CopyAction);
        const DragResult dropped = sendDrop(target, urls);
        QVERIFY(dropped.accepted);
        QCOMPARE(dropped.action, Qt::CopyAction);

        QCOMPARE(m_dropped.size(), 3u);
        const char* paths[] = {"/music/one.wav", "/music/two.wav", "/other/three.wav"};
        const char* names[] = {"one.wav", "two.wav", "three.wav"};
        for (std::size_t i = 0; i < 3; ++i) {
            QCOMPARE(m_dropped[i].sender, &drop);
            QCOMPARE(m_dropped[i].fileWithPath, std::string(paths[i]));
            QCOMPARE(m_dropped[i].fileName, std::string(names[i]));
            QCOMPARE(m_dropped[i].extension, std::string("wav"));
        }
        // The target still saw every event (the drop comes with its own drag enter).
        QCOMPARE(treeView ? tree->enters : plain->enters, 2);
        QCOMPARE(treeView ? tree->drops : plain->drops, 1);
    }

    void namesAreSplit_data() {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("extension");
        const QByteArray longName = QByteArray(200, 'n') + ".wav";
        QTest::newRow("name over 127 bytes")
            << local("/music/" + QString::fromLatin1(longName)) << "/music/" + longName << longName
            << QByteArray("wav");
        QTest::newRow("no slash") << local("song.wav") << QByteArray("song.wav") << QByteArray()
                                  << QByteArray();
        QTest::newRow("no dot") << local("/a.b/README") << QByteArray("/a.b/README")
                                << QByteArray("README") << QByteArray();
        QTest::newRow("last dot counts") << local("/m/a.b.WAV") << QByteArray("/m/a.b.WAV")
                                         << QByteArray("a.b.WAV") << QByteArray("WAV");
        QTest::newRow("spaces and hash")
            << local("/m/my #1 song.wav") << QByteArray("/m/my #1 song.wav")
            << QByteArray("my #1 song.wav") << QByteArray("wav");
        QTest::newRow("UTF-8") << local(QString::fromUtf8("/m/G\xc3\xa4nse.wav"))
                               << QByteArray("/m/G\xc3\xa4nse.wav")
                               << QByteArray("G\xc3\xa4nse.wav") << QByteArray("wav");
        // A name from a Latin-1 disk arrives percent-encoded and is not UTF-8:
        // the bytes themselves name the file.
        QTest::newRow("not UTF-8")
            << QUrl::fromEncoded("file:///music/caf%E9.wav") << QByteArray("/music/caf\xe9.wav")
            << QByteArray("caf\xe9.wav") << QByteArray("wav");
        QTest::newRow("percent sign") << local("/m/100% sure.wav") << QByteArray("/m/100% sure.wav")
                                      << QByteArray("100% sure.wav") << QByteArray("wav");
        QTest::newRow("host kept in front")
            << QUrl::fromEncoded("file://nas/share/a%20b.wav") << QByteArray("//nas/share/a b.wav")
            << QByteArray("a b.wav") << QByteArray("wav");
    }
    void namesAreSplit() {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, extension);
        QWidget form;
        TDropFile drop(&form);
        record(drop);
        QVERIFY(sendDrop(&form, {url}).accepted);
        QCOMPARE(m_dropped.size(), 1u);
        QCOMPARE(m_dropped[0].fileWithPath, path.toStdString());
        QCOMPARE(m_dropped[0].fileName, name.toStdString());
        QCOMPARE(m_dropped[0].extension, extension.toStdString());
    }

    void folderIsDeliveredLikeAFile() {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("x.wav"));
        const QString folder = dir.filePath("x.wav");
        QWidget form;
        TDropFile drop(&form);
        record(drop);
        QVERIFY(sendDrop(&form, {local(folder)}).accepted);
        QCOMPARE(m_dropped.size(), 1u);
        QCOMPARE(m_dropped[0].fileWithPath, folder.toStdString());
        QCOMPARE(m_dropped[0].fileName, std::string("x.wav"));
        QCOMPARE(m_dropped[0].extension, std::string("wav"));
    }

    void otherUrlsAreSkipped() {
        CountingWidget form;
        TDropFile drop(&form);
        record(drop);
        const QList<QUrl> mixed{QUrl("https://example.org/a.wav"), local("/m/b.wav"),
                                QUrl("sftp://host/c.wav")};
        QVERIFY(sendDragEnter(&form, mixed).accepted);
        QVERIFY(sendDrop(&form, mixed).accepted);
        QCOMPARE(m_dropped.size(), 1u);
        QCOMPARE(m_dropped[0].fileWithPath, std::string("/m/b.wav"));

        // Nothing local: the component leaves the drag to the target, which refuses it.
        m_dropped.clear();
        const QList<QUrl> remote{QUrl("https://example.org/a.wav")};
        QVERIFY(!sendDragEnter(&form, remote).accepted);
        QVERIFY(!sendDrop(&form, remote).accepted);
        QVERIFY(m_dropped.empty());
        // The refused drag never turns into a drop; the first drop reached the target.
        QCOMPARE(form.drops, 1);
    }

    void moveOnlyDragIsRefused() {
        // Taking a move would let the file manager delete the file.
        QWidget form;
        TDropFile drop(&form);
        record(drop);
        QVERIFY(!sendDragEnter(&form, {local("/m/a.wav")}, Qt::MoveAction).accepted);
        QVERIFY(!sendDrop(&form, {local("/m/a.wav")}, Qt::MoveAction).accepted);
        QVERIFY(m_dropped.empty());
        const DragResult link = sendDrop(&form, {local("/m/a.wav")}, Qt::LinkAction);
        QVERIFY(link.accepted);
        QCOMPARE(link.action, Qt::LinkAction);
        QCOMPARE(m_dropped.size(), 1u);
    }

    void enableDropTurnsDropsOffAndOn() {
        QWidget form;
        auto* tree = new QTreeView(&form);
        TDropFile drop(&form);
        drop.setDropTarget(tree);
        record(drop);
        QVERIFY(drop.enableDrop());

        drop.setEnableDrop(false);
        QVERIFY(!tree->acceptDrops());
        QVERIFY(!tree->viewport()->acceptDrops());
        QVERIFY(!sendDragEnter(tree, {local("/m/a.wav")}).accepted);
        sendDrop(tree, {local("/m/a.wav")});
        QVERIFY(m_dropped.empty());

        drop.setEnableDrop(true);
        QVERIFY(tree->viewport()->acceptDrops());
        QVERIFY(sendDragEnter(tree, {local("/m/a.wav")}).accepted);
        QVERIFY(sendDrop(tree, {local("/m/a.wav")}).accepted);
        QCOMPARE(m_dropped.size(), 1u);
    }

    void noTargetHooksTheOwner() {
        QWidget form;
        TDropFile drop(&form);
        QCOMPARE(drop.dropTarget(), &form);
        QCOMPARE(drop.hookedWidget(), &form);
        QVERIFY(form.acceptDrops());

        // Setting none hooks the owner again.
        auto* child = new QWidget(&form);
        drop.setDropTarget(child);
        drop.setDropTarget(nullptr);
        QCOMPARE(drop.dropTarget(), &form);
        QVERIFY(!child->acceptDrops());

        // An owner that is no widget: nothing is hooked, nothing breaks.
        QObject plainOwner;
        TDropFile orphan(&plainOwner);
        QCOMPARE(orphan.dropTarget(), nullptr);
        QCOMPARE(orphan.hookedWidget(), nullptr);
        orphan.setEnableDrop(false);
        orphan.setEnableDrop(true);
    }

    void retargetingUnhooksTheOldTarget() {
        QWidget form;
        auto* first = new QWidget(&form);
        auto* second = new QWidget(&form);
        TDropFile drop(&form);
        record(drop);
        drop.setDropTarget(first);
        QVERIFY(!form.acceptDrops());
        drop.setDropTarget(second);
        QVERIFY(!first->acceptDrops());
        QVERIFY(second->acceptDrops());

        QVERIFY(!sendDrop(first, {local("/m/a.wav")}).accepted);
        QVERIFY(m_dropped.empty());
        QVERIFY(sendDrop(second, {local("/m/b.wav")}).accepted);
        QCOMPARE(m_dropped.size(), 1u);
        QCOMPARE(m_dropped[0].fileWithPath, std::string("/m/b.wav"));
    }

    void deletingUnhooks() {
        QWidget form;
        auto* target = new QWidget(&form);
        auto* drop = new TDropFile(&form);
        drop->setDropTarget(target);
        record(*drop);
        delete drop;
        QVERIFY(!target->acceptDrops());
        QVERIFY(!sendDrop(target, {local("/m/a.wav")}).accepted);
        QVERIFY(m_dropped.empty());
    }

    void targetDeletedFirst() {
        QWidget form;
        auto* tree = new QTreeView(&form);
        auto drop = std::make_unique<TDropFile>(&form);
        drop->setDropTarget(tree);
        delete tree;
        QCOMPARE(drop->dropTarget(), nullptr);
        QCOMPARE(drop->hookedWidget(), nullptr);
        drop->setEnableDrop(false);
        drop.reset();

        // The form that is its own target is deleted with the component on it.
        auto* owner = new QWidget;
        new TDropFile(owner);
        delete owner;
    }

    void handlerMayDeleteTheComponent() {
        QWidget form;
        auto* drop = new TDropFile(&form);
        int calls = 0;
        drop->setOnDropFile(
            [&](QObject*, const std::string&, const std::string&, const std::string&) {
                ++calls;
                delete drop;
            });
        sendDrop(&form, {local("/m/a.wav"), local("/m/b.wav")});
        QCOMPARE(calls, 1);
        QVERIFY(!form.acceptDrops());
    }
};

QTEST_MAIN(TestDropFile)
#include "test_dropfile.moc"

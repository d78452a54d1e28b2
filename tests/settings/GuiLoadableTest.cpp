/*
 * Checks how a GuiLoadableList passes Save, Load and Invalidate on to its binders, either to the
 * whole list or to those bound to one widget. A TestBinder moves text between a FakeWidget and a
 * string through its own cache, and appends its name and the call to a log that the test's binders
 * share. The log proves order and reach, while the widget text, the string and the write count
 * prove the effect.
 */
#include "settings/GuiLoadable.h"

#include <QObject>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Corvane::GuiLoadableList;
using Corvane::IGuiLoadable;

namespace {

// Stands in for a line edit: one text the user can change.
struct FakeWidget : QObject
{
    std::string text;
    // Counts the loads that really set the text, so a test can tell a skipped load from one that
    // set the same text again.
    int writes = 0;
};

// A binder with the window binders' caching rules, logging every call.
class TestBinder : public IGuiLoadable
{
public:
    TestBinder(FakeWidget* widget, std::string* value, std::vector<std::string>* log,
               std::string name)
        : m_widget(widget), m_value(value), m_log(log), m_name(std::move(name))
    {
    }

    void Save() override
    {
        m_log->push_back(m_name + ".Save");
        // A valid cache wins over the widget: text typed since the last load is saved only after
        // Invalidate.
        if (!m_valid) {
            m_cache = m_widget->text;
            m_valid = true;
        }
        *m_value = m_cache;
    }
    void Load() override
    {
        m_log->push_back(m_name + ".Load");
        // The flag matters on a first load: a new binder's cache is empty and would otherwise
        // match an empty value.
        if (m_valid && m_cache == *m_value)
            return;
        m_widget->text = *m_value;
        ++m_widget->writes;
        m_cache = *m_value;
        m_valid = true;
    }
    void Invalidate() override
    {
        m_log->push_back(m_name + ".Invalidate");
        m_valid = false;
    }
    QObject* Control() const override { return m_widget; }
    // The copy points at the same widget, value and log but keeps its own cache from here on; the
    // caller owns it.
    IGuiLoadable* Clone() const override { return new TestBinder(*this); }

private:
    // Not owned, and shared with clones, so the tests declare the objects behind these pointers
    // before the list.
    FakeWidget* m_widget;
    std::string* m_value;
    std::vector<std::string>* m_log;
    std::string m_name;
    std::string m_cache;
    bool m_valid = false;
};

// The interface's defaults: no widget, nothing to forget.
class MinimalBinder : public IGuiLoadable
{
public:
    void Save() override {}
    void Load() override {}
    IGuiLoadable* Clone() const override { return new MinimalBinder(*this); }
};

using Log = std::vector<std::string>;

} // namespace

TEST(GuiLoadableList, BroadcastsInTheOrderAdded)
{
    FakeWidget w1, w2;
    std::string v1 = "one", v2 = "two";
    Log log;
    GuiLoadableList list;
    list.SaveAll();
    list.LoadAll();
    list.InvalidateAll();
    EXPECT_EQ(list.Count(), 0u);

    // The temporary dies with this statement, so the later calls logged as "a" come from the
    // list's own copy.
    list.Add(TestBinder(&w1, &v1, &log, "a"));
    TestBinder second(&w2, &v2, &log, "b");
    list.Add(&second);
    list.Add(static_cast<const IGuiLoadable*>(nullptr));
    EXPECT_EQ(list.Count(), 2u);

    list.LoadAll();
    EXPECT_EQ(w1.text, "one");
    EXPECT_EQ(w2.text, "two");
    w1.text = "edited";
    // Without this, SaveAll would write the cached "one" and the edit would be lost.
    list.InvalidateAll();
    list.SaveAll();
    EXPECT_EQ(v1, "edited");
    EXPECT_EQ(log, (Log{"a.Load", "b.Load", "a.Invalidate", "b.Invalidate", "a.Save", "b.Save"}));
}

TEST(GuiLoadableList, CachedBindersSkipUnchangedWidgetsUntilInvalidated)
{
    FakeWidget widget;
    std::string value = "v";
    Log log;
    GuiLoadableList list;
    list.Add(TestBinder(&widget, &value, &log, "a"));
    list.LoadAll();
    list.LoadAll();
    EXPECT_EQ(widget.writes, 1);
    widget.text = "user typed";
    list.LoadAll();
    EXPECT_EQ(widget.text, "user typed") << "a valid cache equal to the value skips the widget";
    list.InvalidateControl(&widget);
    list.LoadAll();
    EXPECT_EQ(widget.writes, 2);
    EXPECT_EQ(widget.text, "v");
}

TEST(GuiLoadableList, AddedTwiceIsCalledTwice)
{
    FakeWidget widget;
    std::string value;
    Log log;
    GuiLoadableList list;
    const TestBinder binder(&widget, &value, &log, "a");
    list.Add(binder);
    list.Add(binder);
    list.SaveAll();
    EXPECT_EQ(log, (Log{"a.Save", "a.Save"}));
}

TEST(GuiLoadableList, InvalidateControlReachesOnlyThatWidgetsBinders)
{
    FakeWidget w1, w2, other;
    std::string v1, v2;
    Log log;
    GuiLoadableList list;
    list.Add(TestBinder(&w1, &v1, &log, "a"));
    list.Add(TestBinder(&w2, &v2, &log, "b"));
    list.Add(MinimalBinder());
    list.InvalidateControl(&other);
    // MinimalBinder writes no log, so the empty log speaks for "a" and "b" alone.
    list.InvalidateControl(nullptr);
    EXPECT_TRUE(log.empty());
    list.InvalidateControl(&w2);
    EXPECT_EQ(log, (Log{"b.Invalidate"}));
}

// A widget read or shown afresh: its binders alone, each with its cache forgotten first, so a
// cached value does not hide what the widget or the value holds now.
TEST(GuiLoadableList, SaveAndLoadControlReachOnlyThatWidgetsBindersAfresh)
{
    FakeWidget w1, w2;
    std::string v1, v2;
    Log log;
    GuiLoadableList list;
    list.Add(TestBinder(&w1, &v1, &log, "a"));
    list.Add(TestBinder(&w2, &v2, &log, "b"));
    // Leaves valid, empty caches behind: unless SaveControl drops the one of "a", v1 stays empty
    // instead of becoming "typed".
    list.LoadAll();
    w1.text = "typed";
    log.clear();
    list.SaveControl(&w1);
    EXPECT_EQ(v1, "typed");
    v1 = "set";
    list.LoadControl(&w1);
    EXPECT_EQ(w1.text, "set");
    list.LoadControl(nullptr);
    EXPECT_EQ(log, (Log{"a.Invalidate", "a.Save", "a.Invalidate", "a.Load"}));
}

// A widget's changes alone: its binders load with their caches kept, so one whose value is as it
// last drew it writes nothing, and one whose value changed draws it.
TEST(GuiLoadableList, LoadChangesDrawsOnlyTheValuesThatChanged)
{
    FakeWidget w1, w2;
    std::string v1 = "one", v2 = "two";
    Log log;
    GuiLoadableList list;
    list.Add(TestBinder(&w1, &v1, &log, "a"));
    list.Add(TestBinder(&w2, &v2, &log, "b"));
    list.LoadAll();
    log.clear();
    // The cache still equals v1, so Load is logged but the write count stays at 1.
    list.LoadChanges(&w1);
    EXPECT_EQ(w1.writes, 1);
    v1 = "set";
    list.LoadChanges(&w1);
    list.LoadChanges(nullptr);
    EXPECT_EQ(w1.text, "set");
    EXPECT_EQ(w1.writes, 2);
    EXPECT_EQ(log, (Log{"a.Load", "a.Load"}));
}

/*
 * Makes the widgets of the player window as three panels, then fills the menu bar that the first
 * panel holds, so BuildPanel1 has to come before BuildMenus. Key names in tool tips and menus
 * mostly come from KeyOf, which keeps both showing the same key. Afterwards two inputs decide what
 * the tool bar shows: the level passed to CompactToolBar by the fitting object, and
 * speed_controls_shown_, set by ShowSpeedControls. No signals are connected here; the members are
 * there for the window to wire.
 */
#include "app/player_controls.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/display_widget.h"
#include "app/elided_widgets.h"
#include "app/give_way_layout.h"
#include "app/layout.h"
#include "app/look.h"
#include "app/player_keys.h"
#include "app/position_bar.h"
#include "app/texts.h"
#include "app/tool_bar_fit.h"
#include "core/app_icon.h"

namespace np {

namespace {

// A tool tip that names the key doing the same: "开始（Home）".
QString WithKey(const QString& hint, const QString& keys) {
    // The two-argument arg() fills both places in one pass, so a %1 or %2 inside the hint itself
    // is left alone.
    return UiText(Msg::HintWithKey).arg(hint, keys);
}

QString KeyText(TKeyCommand command) {
    return KeyOf(command).toString(QKeySequence::NativeText);
}

// CompactToolBar has thresholds at 1, 2, 3, 4 and 5, which makes six different looks, 0 to 5. A
// new threshold there changes this count.
constexpr int kToolBarLevels = 6;

}  // namespace

// Meant to run once: a second call would overwrite the pointers and add to KeyItems again, while
// the first set of widgets stayed in the window. The panels become children of the window but are
// put in no layout here, so placing them is left to the caller.
void TPlayerControls::BuildControls(QWidget* window) {
    BuildPanel1(window);
    BuildPanel2(window);
    BuildPanel3(window);
    BuildMenus(window);
}

// Needs SeSkinToolBar1 to exist already; the buttons stand in the order of the calls. The sizes
// set here are those of level 0 in CompactToolBar, which sets them again for each level, so change
// them in both places.
QToolButton* TPlayerControls::AddToolButton(const QString& name, const QString& hint,
                                            const QIcon& icon) {
    auto* button = new QToolButton(SeSkinToolBar1);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(28, 26);
    button->setAutoRaise(true);
    // A focused button would take Space as a click on itself, and Space is the key for PlayStop.
    button->setFocusPolicy(Qt::NoFocus);
    SeSkinToolBar1->addWidget(button);
    return button;
}

void TPlayerControls::BuildPanel1(QWidget* window) {
    Panel1 = new QWidget(window);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    SeSkinMenuBar1 = new QMenuBar(Panel1);
    SeSkinMenuBar1->setObjectName(QStringLiteral("SeSkinMenuBar1"));
    SeSkinMenuBar1->setFixedHeight(24);
    // Keeps the menus inside the panel on platforms that would otherwise move them to a global
    // menu bar, such as macOS, where this row would be left empty.
    SeSkinMenuBar1->setNativeMenuBar(false);
    column->addWidget(SeSkinMenuBar1);

    SeSkinToolBar1 = new QToolBar(Panel1);
    SeSkinToolBar1->setObjectName(QStringLiteral("SeSkinToolBar1"));
    SeSkinToolBar1->setFixedHeight(32);
    SeSkinToolBar1->setMovable(false);
    SeSkinToolBar1->setFloatable(false);
    SeSkinToolBar1->setContentsMargins(4, 0, 4, 0);
    // Opening has no TKeyCommand, so the tip takes the platform's standard Open key, the same one
    // BuildMenus gives to CustomItemOpen.
    open =
        AddToolButton(QStringLiteral("open"),
                      WithKey(UiText(Msg::LabelOpenShow),
                              QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)),
                      ToolIcon(TToolGlyph::Open));
    SeSkinSpeedButton3 =
        AddToolButton(QStringLiteral("SeSkinSpeedButton3"),
                      WithKey(UiText(Msg::LabelMakeAvi), KeyText(TKeyCommand::Export)),
                      ToolIcon(TToolGlyph::Export));
    Play =
        AddToolButton(QStringLiteral("Play"), UiText(Msg::LabelPlay), ToolIcon(TToolGlyph::Play));
    Stop =
        AddToolButton(QStringLiteral("Stop"), UiText(Msg::LabelStop), ToolIcon(TToolGlyph::Stop));
    Xunhuan = AddToolButton(QStringLiteral("Xunhuan"), UiText(Msg::LabelLoop),
                            ToolIcon(TToolGlyph::Loop));
    // The button and LoopItem in the control menu each hold a check state of their own; nothing
    // here ties the two together.
    Xunhuan->setCheckable(true);
    Frist = AddToolButton(QStringLiteral("Frist"),
                          WithKey(UiText(Msg::LabelFirstFrame), KeyText(TKeyCommand::First)),
                          ToolIcon(TToolGlyph::First));
    Next = AddToolButton(QStringLiteral("Next"),
                         WithKey(UiText(Msg::LabelStepForward), KeyText(TKeyCommand::TenForward)),
                         ToolIcon(TToolGlyph::Next));
    prior = AddToolButton(QStringLiteral("prior"),
                          WithKey(UiText(Msg::LabelStepBack), KeyText(TKeyCommand::TenBack)),
                          ToolIcon(TToolGlyph::Prior));
    last = AddToolButton(QStringLiteral("last"),
                         WithKey(UiText(Msg::LabelLastFrame), KeyText(TKeyCommand::Last)),
                         ToolIcon(TToolGlyph::Last));

    SeSkinSpinEdit1 = new QSpinBox(SeSkinToolBar1);
    SeSkinSpinEdit1->setObjectName(QStringLiteral("SeSkinSpinEdit1"));
    SeSkinSpinEdit1->setRange(kMinMultiplier, kMaxMultiplier);
    // Takes the focus by a click but not by Tab. While it has the focus, digits and cursor keys
    // are meant for typing, which is the case EditingKey answers for.
    SeSkinSpinEdit1->setFocusPolicy(Qt::ClickFocus);
    SeSkinSpinEdit1->setFixedWidth(44);
    // Not a drop target itself, so a drag over the box goes to the nearest parent that accepts
    // drops.
    SeSkinSpinEdit1->setAcceptDrops(false);
    SeSkinSpinEdit1->setToolTip(WithKey(
        UiText(Msg::MenuMultiplier),
        KeyText(TKeyCommand::Multiplier) + QStringLiteral(" … ") +
            KeyOf(TKeyCommand::Multiplier, kMaxMultiplier).toString(QKeySequence::NativeText)));
    SeSkinToolBar1->addWidget(SeSkinSpinEdit1);
    SeSkinLabel3 = new QLabel(UiText(Msg::LabelMultiplier), SeSkinToolBar1);
    SeSkinLabel3->setObjectName(QStringLiteral("SeSkinLabel3"));
    SeSkinToolBar1->addWidget(SeSkinLabel3);
    SeSkinButton2 = new QPushButton(ToolIcon(TToolGlyph::FullScreen), UiText(Msg::LabelFullScreen),
                                    SeSkinToolBar1);
    SeSkinButton2->setObjectName(QStringLiteral("SeSkinButton2"));
    SeSkinButton2->setFocusPolicy(Qt::NoFocus);
    SeSkinButton2->setToolTip(
        WithKey(UiText(Msg::LabelFullScreen), KeyText(TKeyCommand::ToggleFullScreen)));
    SeSkinToolBar1->addWidget(SeSkinButton2);
    column->addWidget(SeSkinToolBar1);
    // Made after the caption, the box and the buttons, because CompactToolBar uses them all and
    // would meet null pointers if it were called earlier. The callback holds this, so it must not
    // run once the controls are gone.
    tool_bar_fit_ = new TToolBarFit(SeSkinToolBar1, kToolBarLevels,
                                    [this](int level) { CompactToolBar(level); });

    Panel4 = new QWidget(Panel1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setAttribute(Qt::WA_StyledBackground);
    // What the menu bar (24) and the tool bar (32) leave of kPanel1Height. The column has no
    // margins or spacing, so the three rows add up exactly; a change to either height has to be
    // repeated here.
    Panel4->setFixedHeight(kPanel1Height - 24 - 32);
    auto* row = new QHBoxLayout(Panel4);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    // A width of 0 leaves a label at the size of its text, which suits the fixed captions. The two
    // labels that start empty get 70 and 56 pixels, so the bars beside them don't move when their
    // text changes.
    auto label = [this](const QString& name, const QString& text, int width) {
        auto* l = new QLabel(text, Panel4);
        l->setObjectName(name);
        if (width > 0) l->setFixedWidth(width);
        return l;
    };
    // The generic parameter hands back the type it was given, so a TPositionBar and a QSlider can
    // both be assigned without a cast. Without focus the bars cannot take the arrow keys, Home and
    // End, which are player commands.
    auto slider = [](auto* s, const QString& name) {
        s->setObjectName(name);
        s->setFocusPolicy(Qt::NoFocus);
        return s;
    };
    SeSkinLabel4 = label(QStringLiteral("SeSkinLabel4"), UiText(Msg::LabelPosition), 0);
    SeSkinTrackBar1 =
        slider(new TPositionBar(Qt::Horizontal, Panel4), QStringLiteral("SeSkinTrackBar1"));
    SeSkinLabel2 = label(QStringLiteral("SeSkinLabel2"), QString(), 70);
    auto* divider = new QFrame(Panel4);
    divider->setObjectName(QStringLiteral("Divider"));
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    SeSkinLabel5 = label(QStringLiteral("SeSkinLabel5"), UiText(Msg::LabelSpeed), 0);
    SeSkinTrackBar2 =
        slider(new QSlider(Qt::Horizontal, Panel4), QStringLiteral("SeSkinTrackBar2"));
    SeSkinTrackBar2->setFixedWidth(100);
    SeSkinTrackBar1->setToolTip(
        WithKey(UiText(Msg::HintOneFrame), KeyText(TKeyCommand::FrameBack) + QStringLiteral(" ") +
                                               KeyText(TKeyCommand::FrameForward)));
    SeSkinTrackBar2->setToolTip(
        WithKey(UiText(Msg::HintSpeed),
                KeyText(TKeyCommand::Faster) + QStringLiteral(" ") + KeyText(TKeyCommand::Slower)));
    SeSkinLabel1 = label(QStringLiteral("SeSkinLabel1"), QString(), 56);
    row->addWidget(SeSkinLabel4);
    // The only item with a stretch: the position bar takes up the spare width while the others
    // keep their own.
    row->addWidget(SeSkinTrackBar1, 1);
    row->addWidget(SeSkinLabel2);
    row->addWidget(divider);
    row->addWidget(SeSkinLabel5);
    row->addWidget(SeSkinTrackBar2);
    row->addWidget(SeSkinLabel1);
    column->addWidget(Panel4);
    Panel1->setFixedHeight(kPanel1Height);
}

// Panel2 gets no layout, so its children keep the geometry given here until other code moves them,
// and they may overlap. Later children lie above earlier ones, which puts Panel5, Image2 and
// EmptyHint over DXDraw1; keep this order.
void TPlayerControls::BuildPanel2(QWidget* window) {
    Panel2 = new QWidget(window);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setAttribute(Qt::WA_StyledBackground);

    // Panel2 becomes the owner of the surface and deletes it along with itself, so nothing else
    // may delete it afterwards.
    DXDraw1->setParent(Panel2);
    DXDraw1->setObjectName(QStringLiteral("DXDraw1"));
    DXDraw1->setGeometry(0, 0, 1, 1);

    Panel5 = new QWidget(Panel2);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setAttribute(Qt::WA_StyledBackground);
    Panel5->setGeometry(0, 0, 185, 81);
    // Showing a window also shows its children, except those hidden explicitly. Panel5, Image2 and
    // TimePanel therefore stay out of sight until something shows them.
    Panel5->hide();

    Image2 = new QLabel(Panel2);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setPixmap(QPixmap::fromImage(AppIcon()));
    // Fits the icon to kImage2Size whatever the size of its image; otherwise a larger one would be
    // cut off.
    Image2->setScaledContents(true);
    Image2->setAttribute(Qt::WA_TranslucentBackground);
    Image2->resize(kImage2Size);
    Image2->hide();

    EmptyHint = new QLabel(UiText(Msg::ShowAreaHint), Panel2);
    EmptyHint->setObjectName(QStringLiteral("EmptyHint"));
    EmptyHint->setAlignment(Qt::AlignCenter);
    EmptyHint->setStyleSheet(QStringLiteral("color: #a0a0a0; background: transparent;"));
    // Clicks, double clicks and the like pass through the text to what lies beneath, as if the
    // hint were not there.
    EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TPlayerControls::BuildPanel3(QWidget* window) {
    Panel3 = new QWidget(window);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(Panel3);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(0);

    SeSkinStatusBar1 = new QWidget(Panel3);
    SeSkinStatusBar1->setObjectName(QStringLiteral("SeSkinStatusBar1"));
    // Short of room, the link and the later panels give way rather than run under another.
    auto* panels = new TGiveWayLayout(SeSkinStatusBar1);
    const int widths[2] = {50, 85};
    for (int i = 0; i < 2; ++i) {
        StatusPanels[i] = new TElidedLabel(SeSkinStatusBar1);
        StatusPanels[i]->SetPreferredWidth(widths[i]);
        panels->addWidget(StatusPanels[i]);
    }
    StatusPanels[0]->setText(kReadyText);
    TimePanel = new TElidedLabel(SeSkinStatusBar1);
    TimePanel->setObjectName(QStringLiteral("TimePanel"));
    TimePanel->hide();
    panels->addWidget(TimePanel);
    row->addWidget(SeSkinStatusBar1, 1);

    // Both macros must expand to string literals, since the compiler joins them with the two
    // spaces into a single literal.
    SeSkinButton3 = new TElidedButton(QStringLiteral(NEONPLAY_MAKER_NAME "  " NEONPLAY_MAKER_URL),
                                      SeSkinStatusBar1);
    SeSkinButton3->setObjectName(QStringLiteral("SeSkinButton3"));
    SeSkinButton3->setCursor(Qt::PointingHandCursor);
    SeSkinButton3->setFocusPolicy(Qt::NoFocus);
    SeSkinButton3->setFlat(true);
    panels->AddRight(SeSkinButton3);
}

// Makes two kinds of items. Those from AddKeyItem are listed in KeyItems with their command and
// can be wired in one loop; the others are reached through their own members. PauseItem and
// LoopItem are in both, so wiring them twice would run them twice.
void TPlayerControls::BuildMenus(QWidget* window) {
    FileMenu = SeSkinMenuBar1->addMenu(UiText(Msg::MenuFile));
    CustomItemOpen = FileMenu->addAction(UiText(Msg::LabelOpenShow));
    CustomItemOpen->setShortcut(QKeySequence::Open);
    RecentMenu = FileMenu->addMenu(UiText(Msg::MenuRecent));
    FileMenu->addSeparator();
    CustomItem7 = FileMenu->addAction(UiText(Msg::LabelQuit));
    // A fixed key also works on Windows, where the standard Quit sequence has no binding.
    CustomItem7->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    ControlMenu = SeSkinMenuBar1->addMenu(UiText(Msg::MenuControl));
    CustomItemPlay = ControlMenu->addAction(UiText(Msg::LabelPlay));
    CustomItemStop = ControlMenu->addAction(UiText(Msg::LabelStop));
    PauseItem = AddKeyItem(ControlMenu, UiText(Msg::MenuPause), TKeyCommand::PlayStop);
    LoopItem = AddKeyItem(ControlMenu, UiText(Msg::MenuLoop), TKeyCommand::Loop);
    LoopItem->setCheckable(true);
    ControlMenu->addSeparator();
    CustomItem12 = ControlMenu->addMenu(UiText(Msg::MenuMultiplier));
    // Tag 3 becomes the item "3X" with key 3 and data 3, kept in slot 2. The shortcut is a digit
    // only up to 9, which limits how far kMaxMultiplier can grow.
    for (int tag = 1; tag <= kMaxMultiplier; ++tag) {
        QAction* item = CustomItem12->addAction(QStringLiteral("%1X").arg(tag));
        // The items are in no action group, so checking one doesn't clear the others; whoever sets
        // the multiplier has to do that.
        item->setCheckable(true);
        item->setData(tag);
        item->setShortcut(KeyOf(TKeyCommand::Multiplier, tag));
        CustomItem12Items[tag - 1] = item;
    }
    ControlMenu->addSeparator();
    CustomItem1next = ControlMenu->addAction(UiText(Msg::MenuTenForward));
    CustomItem1next->setShortcut(KeyOf(TKeyCommand::TenForward));
    CustomItem1Prior = ControlMenu->addAction(UiText(Msg::MenuTenBack));
    CustomItem1Prior->setShortcut(KeyOf(TKeyCommand::TenBack));
    AddKeyItem(ControlMenu, UiText(Msg::MenuFrameForward), TKeyCommand::FrameForward);
    AddKeyItem(ControlMenu, UiText(Msg::MenuFrameBack), TKeyCommand::FrameBack);
    AddKeyItem(ControlMenu, UiText(Msg::MenuFirstFrame), TKeyCommand::First);
    AddKeyItem(ControlMenu, UiText(Msg::MenuLastFrame), TKeyCommand::Last);
    ControlMenu->addSeparator();
    AddKeyItem(ControlMenu, UiText(Msg::MenuFaster), TKeyCommand::Faster);
    AddKeyItem(ControlMenu, UiText(Msg::MenuSlower), TKeyCommand::Slower);
    ControlMenu->addSeparator();
    AddKeyItem(ControlMenu, UiText(Msg::LabelFullScreen), TKeyCommand::ToggleFullScreen);
    OriginalSizeItem = ControlMenu->addAction(UiText(Msg::MenuOriginalSize));
    OriginalSizeItem->setCheckable(true);

    ToolsMenu = SeSkinMenuBar1->addMenu(UiText(Msg::MenuTools));
    CustomItemExport = ToolsMenu->addAction(UiText(Msg::LabelMakeAvi));
    CustomItemExport->setShortcut(KeyOf(TKeyCommand::Export));

    HelpMenu = SeSkinMenuBar1->addMenu(UiText(Msg::MenuHelp));
    CustomItemAbout = HelpMenu->addAction(UiText(Msg::MenuAbout));

    // Shortcuts work while the menu bar is hidden as well.
    window->addAction(CustomItemOpen);
    window->addAction(CustomItem7);
}

// Not for Multiplier, whose key needs a number that isn't passed here. The menu owns the item, so
// the pointer in KeyItems is good only as long as the menu lives.
QAction* TPlayerControls::AddKeyItem(QMenu* menu, const QString& text, TKeyCommand command) {
    QAction* item = menu->addAction(text);
    item->setShortcut(KeyOf(command));
    KeyItems.emplace_back(item, command);
    return item;
}

// Works out each property from the level alone, not from the present state, so levels may come in
// any order and level 0 brings back the full look. The multiplier also depends on
// speed_controls_shown_, or a wider window would bring it back for a show that has none.
void TPlayerControls::CompactToolBar(int level) {
    // Visibility goes through the action, because the tool bar shows and hides a widget by its
    // action.
    const auto show = [this](QWidget* w, bool visible) {
        for (QAction* a : SeSkinToolBar1->actions())
            if (SeSkinToolBar1->widgetForAction(a) == w) a->setVisible(visible);
    };
    show(SeSkinLabel3, speed_controls_shown_ && level < 1);
    SeSkinButton2->setText(level < 1 ? UiText(Msg::LabelFullScreen) : QString());
    // Levels 0 and 1 give 28 pixel buttons with 18 pixel icons, 2 and 3 give 22 and 16, from 4 on
    // 20 and 14. The nine buttons thus need 252, 198 or 180 pixels, spacing aside.
    const int side = level >= 4 ? 20 : level >= 2 ? 22 : 28;
    const int icon = level >= 4 ? 14 : level >= 2 ? 16 : 18;
    for (QToolButton* b :
         {open, SeSkinSpeedButton3, Play, Stop, Xunhuan, Frist, Next, prior, last}) {
        b->setFixedSize(side, 26);
        b->setIconSize(QSize(icon, icon));
    }
    SeSkinToolBar1->setContentsMargins(level >= 2 ? 0 : 4, 0, level >= 2 ? 0 : 4, 0);
    // At level 3 this button is gone while the multiplier box stays, down to level 4; at level 5
    // only the nine buttons are left.
    show(SeSkinButton2, level < 3);
    show(SeSkinSpinEdit1, speed_controls_shown_ && level < 5);
}

void TPlayerControls::ShowSpeedControls(bool visible) {
    // Stored before Fit() is called below, since CompactToolBar reads it.
    speed_controls_shown_ = visible;
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* w : {static_cast<QWidget*>(SeSkinSpinEdit1), static_cast<QWidget*>(SeSkinLabel3),
                       static_cast<QWidget*>(SeSkinLabel5), static_cast<QWidget*>(SeSkinTrackBar2),
                       static_cast<QWidget*>(SeSkinLabel1)})
        w->setVisible(visible);
    // The tool bar holds its widgets through actions.
    for (QAction* a : SeSkinToolBar1->actions()) {
        QWidget* w = SeSkinToolBar1->widgetForAction(a);
        if (w == SeSkinSpinEdit1 || w == SeSkinLabel3) a->setVisible(visible);
    }
    // Has to come last: the set of widgets has changed, and the loop above pays no heed to the
    // level, so it may have shown a caption there is no room for.
    tool_bar_fit_->Fit();
}

// Keeps the button and the menu item in step. A disabled action ignores its shortcut as well.
void TPlayerControls::EnableExport(bool enabled) {
    SeSkinSpeedButton3->setEnabled(enabled);
    CustomItemExport->setEnabled(enabled);
}

}  // namespace np

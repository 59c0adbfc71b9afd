#include "app/file_dialogs.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>

#include "app/main_window.h"
#include "core/ui_text.h"

namespace np {

QString TChineseFileKinds::type(const QFileInfo& info) const {
    if (info.isRoot()) return UiText(Msg::FileKindDrive);
    if (info.isDir()) return UiText(Msg::FileKindFolder);
    const QString suffix = info.suffix().toUpper();
    return suffix.isEmpty() ? UiText(Msg::FileKindPlain) : UiText(Msg::FileKindSuffix).arg(suffix);
}

void PrepareFileDialog(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The dialog keeps the provider it is given but does not own it.
    auto* kinds = new TChineseFileKinds;
    dialog.setIconProvider(kinds);
    QObject::connect(&dialog, &QObject::destroyed, [kinds] { delete kinds; });
    dialog.setLabelText(QFileDialog::LookIn, UiText(Msg::FileDialogLookIn));
    dialog.setLabelText(QFileDialog::FileName, UiText(Msg::FileDialogFileName));
    dialog.setLabelText(QFileDialog::FileType, UiText(Msg::FileDialogFileType));
    dialog.setLabelText(QFileDialog::Reject, UiText(Msg::LabelCancel));
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(720, 440)));
    // The name takes the room left; the others are as wide as what they show.
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

QString ChooseFileName(QWidget* parent, TFileChoice choice, const QString& title,
                       const QString& start, const QString& filter) {
    QFileDialog dialog(parent, title, start, filter);
    PrepareFileDialog(dialog);
    if (choice == TFileChoice::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setLabelText(QFileDialog::Accept, UiText(Msg::FileDialogSave));
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setLabelText(QFileDialog::Accept, UiText(Msg::FileDialogOpen));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

std::unique_ptr<QFileDialog> MakeOpenDialog(QWidget* parent, const QString& folder) {
    auto dialog = std::make_unique<QFileDialog>(parent, UiText(Msg::LabelOpenShow));
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    PrepareFileDialog(*dialog);
    dialog->setNameFilters(ShowOpenDialogFilters());
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setDirectory(folder);
    dialog->setLabelText(QFileDialog::Accept, UiText(Msg::FileDialogOpen));
    return dialog;
}

}  // namespace np

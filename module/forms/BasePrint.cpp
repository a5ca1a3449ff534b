/*
 * Printing commands built on the overridable PrintRecord: PreviewRecord wraps one call in the
 * preview flag, and BatchPrint moves the master to each selected head-grid row in bookmark order,
 * prints each one, then clears the selection.
 */
#include "forms/BaseCF.h"

#include "controls/FDBGrid.h"

#include "data/ClientDataSet.h"

#include <algorithm>

using tessaro::Bookmark;
using tessaro::ClientDataSet;

void TfrmBase::PreviewRecord()
{
    m_previewFlag = true;
    // The flag is off again however the print ends.
    const std::unique_ptr<bool, void (*)(bool *)> reset(&m_previewFlag, [](bool *flag) { *flag = false; });
    PrintRecord();
}

void TfrmBase::BatchPrint()
{
    auto *grid = qobject_cast<TFDBGrid *>(gdHead());
    ClientDataSet *master = cdsMain();
    if (!grid || !master || grid->SelectedCount() == 0)
        return;
    // Row order is the order the user sees the selection in.
    QList<Bookmark> rows(grid->SelectedBookmarks().cbegin(), grid->SelectedBookmarks().cend());
    std::sort(rows.begin(), rows.end());
    // Controls stay off during the walk, and the release guard turns them back on even if a print
    // throws; bookmarks that are no longer valid are skipped.
    master->disableControls();
    const std::unique_ptr<ClientDataSet, void (*)(ClientDataSet *)> release(
        master, [](ClientDataSet *set) { set->enableControls(); });
    for (const Bookmark row : std::as_const(rows)) {
        if (!master->bookmarkValid(row))
            continue;
        master->gotoBookmark(row);
        PrintRecord();
    }
    grid->UnselectAll();
}

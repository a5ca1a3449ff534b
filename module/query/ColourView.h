#pragma once

class QAbstractItemView;
class TBrokers;
class TCodeConverter;
class TdmBase;
class TKLForm;

// What colour management reads of its window and no more: the window that
// owns its menu and filter window and whose controls take the colours, the
// session, the converter of its texts, the data module and the browse grid.
class TColourView
{
public:
    virtual ~TColourView() = default;

    virtual TKLForm *ColourWindow() = 0;
    virtual TBrokers *ColourSession() const = 0;
    virtual TCodeConverter *ColourConverter() const = 0;
    virtual TdmBase *ColourDataModule() const = 0;
    virtual QAbstractItemView *ColourHeadGrid() const = 0;
    // Cells and controls take colours only while the window browses.
    virtual bool ColourBrowsing() const = 0;
};

#pragma once

#include "controller/DLLBaseController.h"

class QWidget;
class TfrmVoredir;

// Class references, set when the library is loaded.
using ControllerClass = TDLLBaseController *(*)();
using FormClass = TfrmVoredir *(*)(QWidget *owner);

extern ControllerClass DLLControllerClass;
extern FormClass frmVoredirClass;

// Full path of the loaded module file.
QString ModuleFilePath();

extern "C" Q_DECL_EXPORT TDLLBaseController *GetController();

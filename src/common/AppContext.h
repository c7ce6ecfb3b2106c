#pragma once
// What start-up hands to every window: the program-wide values, the prompt service and
// references to the other windows (filled in as start-up creates them, in its fixed order).

class TfrmConverter;
class TParam_Form;
class TfrmOption;
class TLogForm;
class TPicture_Form;
class THelpForm;

namespace vidmaro {

struct ProgramValues;
class PromptService;

struct AppWindows {
    TfrmConverter *converter = nullptr;
    TParam_Form *paramForm = nullptr;
    TfrmOption *optionForm = nullptr;
    TLogForm *logForm = nullptr;
    TPicture_Form *pictureForm = nullptr;
    THelpForm *helpForm = nullptr;
};

struct AppContext {
    ProgramValues &values;
    PromptService &prompt;
    AppWindows windows;
};

} // namespace vidmaro

#pragma once
// One value the operator enters at Start for every record of the shift (the operator, the
// lot): a small box the keyboard alone fills, and so does a barcode scanner, which types the
// value and presses Enter. An empty value is refused: the records would go untraced.

#include <string>

#include "ui/framework/dialog.h"

class CShiftDlg : public CDialog {
  public:
    // key: the tag asked for; place, count: which of the values asked at this Start it is.
    CShiftDlg(std::string key, int place, int count, CWnd* pParentWnd);

    // After IDOK: the value, UTF-8, without blanks around it.
    const std::string& Value() const { return m_strValue; }

  protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

  private:
    std::string m_strKey;
    int m_nPlace;
    int m_nCount;
    std::string m_strValue;
};

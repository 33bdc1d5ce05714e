#pragma once
#include <QDialog>
#include <memory>

#include "db/SearchStatement.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QTableView;
class TComboBoxEx;
class TDigiEdit;

namespace ondrevel {
class Database;
class RegisterStore;
class SearchResultModel;
}  // namespace ondrevel

// The search dialog: lists the saved applications that meet the conditions,
// opens one in the main window (Selected, SelectedSerialNo) and deletes them.
// Created once, hidden, and shown modally again and again: its conditions, its
// last statement and the row last chosen survive from one showing to the next.
class TfrmSearchReg : public QDialog {
  Q_OBJECT
 public:
  // Whole: the controls are made at once. OnFirstShow (the program's start-up,
  // where the dialog waits hidden until the user first searches): only the
  // window is set up, its controls and their members are made when it is first
  // shown (or by completeWindow()).
  enum class Building { Whole, OnFirstShow };
  // Works on the data module's connection.
  explicit TfrmSearchReg(QWidget* parent = nullptr, Building building = Building::Whole);
  // Works on the given connection.
  explicit TfrmSearchReg(ondrevel::Database& database, QWidget* parent = nullptr);
  ~TfrmSearchReg() override;

  // Makes the controls if they are not made yet.
  void completeWindow();
  void setVisible(bool visible) override;

  // Results of a showing: true only when the dialog was left by choosing a row.
  bool Selected = false;
  int SelectedSerialNo = 0;
  // 1-based row of the row last chosen; -1 until a row is first chosen.
  int LastRecNo = -1;

  // The event handlers (each runs through the standard error box when the user
  // triggers it; called directly they throw).
  void FormCreate();
  void FormShow();
  void btnSearchClick();
  void btnSelectClick();
  void DBGridDblClick();
  void btnDeleteClick();
  void btnClearClick();
  void cbCheckClick();
  void btnCloseClick();

  // Runs the query's statement again and stands on 1-based row `recNo`
  // (the last row when fewer remain; the first when recNo is 0 or less).
  void ReopenAt(ondrevel::SearchResultModel* query, int recNo);

  // The conditions as the band holds them now.
  ondrevel::SearchConditions conditions() const;
  // 1-based number of the grid's current row; 0 when the list is empty or closed.
  int currentRecNo() const;

  // The result list the grid shows.
  ondrevel::SearchResultModel* Query = nullptr;

  QLabel* lblTitle = nullptr;
  QTableView* DBGrid = nullptr;
  QDateEdit* dtpBegDate = nullptr;
  QDateEdit* dtpEndDate = nullptr;
  QCheckBox* cbCheck = nullptr;
  TDigiEdit* edtDrugName = nullptr;
  TDigiEdit* edtAcceptEntName = nullptr;
  TDigiEdit* edtBegSerialNumber = nullptr;
  TDigiEdit* edtEndSerialNumber = nullptr;
  TDigiEdit* edtDrugWH = nullptr;
  TDigiEdit* edtEntrustEntName = nullptr;
  TDigiEdit* edtBegSerialNo = nullptr;
  TDigiEdit* edtEndSerialNo = nullptr;
  TComboBoxEx* cbEntrustType = nullptr;
  TDigiEdit* edtDrugJX = nullptr;
  QPushButton* btnSearch = nullptr;
  QPushButton* btnSelect = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* btnClose = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setUp(Building building);
  void dressWindow();
  void buildControls();
  ondrevel::Database& database();

  ondrevel::Database* m_database = nullptr;
  std::unique_ptr<ondrevel::RegisterStore> m_store;
  bool m_centred = false;
};

extern TfrmSearchReg* frmSearchReg;

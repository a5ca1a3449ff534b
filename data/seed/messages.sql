-- Message catalogue: simplified Chinese, traditional Chinese, English.
-- Placeholders are C formats; callers pass the arguments their message names.
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('C', '000001', '确定要删除这笔资料吗?', '確定要刪除這筆資料嗎?', 'Delete this record?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('D', '000001', '正在新增资料，关闭前先保存吗?
是：保存后关闭；否：不保存，直接关闭；取消：继续新增。', '正在新增資料，關閉前先儲存嗎?
是：儲存後關閉；否：不儲存，直接關閉；取消：繼續新增。', 'A new record is being added. Save it before closing?
Yes: save and close; No: close without saving; Cancel: go on adding.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000001', '%s 的值不存在或不可使用!', '%s 的值不存在或不可使用!', 'The value of %s does not exist or may not be used.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '000001', '查询失败，请检查查询条件!', '查詢失敗，請檢查查詢條件!', 'The query failed; please check the condition.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('C', '000002', '放弃所做的修改吗?', '放棄所做的修改嗎?', 'Discard the changes?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('D', '000002', '正在修改资料，关闭前先保存吗?
是：保存后关闭；否：放弃修改，直接关闭；取消：继续修改。', '正在修改資料，關閉前先儲存嗎?
是：儲存後關閉；否：放棄修改，直接關閉；取消：繼續修改。', 'A record is being changed. Save the changes before closing?
Yes: save and close; No: close without saving; Cancel: go on changing.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000002', '%s 的值已存在!', '%s 的值已存在!', 'The value of %s exists already.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('C', '000003', '是否保存所做的修改?', '是否保存所做的修改?', 'Save the changes?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000003', '%s 不可空白!', '%s 不可空白!', '%s must not be empty.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('C', '000004', '放弃新增的资料吗?', '放棄新增的資料嗎?', 'Discard the new record?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000004', '没有此用户的权限资料!', '沒有此用戶的權限資料!', 'There are no rights for this user.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '000004', '%s 的值不存在，是否继续?', '%s 的值不存在，是否繼續?', 'The value of %s does not exist. Continue?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('C', '000005', '确定要删除这笔单身资料吗?', '確定要刪除這筆單身資料嗎?', 'Delete this detail row?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000005', '日期格式错误: %s', '日期格式錯誤: %s', 'Invalid date: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '000005', '%s 的值已存在，是否继续?', '%s 的值已存在，是否繼續?', 'The value of %s exists already. Continue?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('I', '000006', '%s 已保存为: %s', '%s 已保存為: %s', '%s was saved as %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000007', '删除失败!', '刪除失敗!', 'Deleting failed.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000008', '保存失败!', '保存失敗!', 'Saving failed.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000032', '%s', '%s', '%s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000033', '取单号失败!', '取單號失敗!', 'No document number could be obtained.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000038', '启动参数不足!', '啟動參數不足!', 'The start parameters are incomplete.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000052', '单号正被另一个服务器占用，请稍后再保存!', '單號正被另一個伺服器佔用，請稍後再保存!', 'Another server is holding the document numbering; please save again in a moment.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100002', '月份格式错误: %s', '月份格式錯誤: %s', 'Invalid month: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100007', '单别不存在或不可使用! %s', '單別不存在或不可使用! %s', 'The document type does not exist or may not be used. %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100012', '金额不可小于零! %s', '金額不可小於零! %s', 'The amount must not be negative. %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '100054', '%s 格式不正确，是否继续?', '%s 格式不正確，是否繼續?', '%s is not well formed. Continue?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '100079', '%s', '%s', '%s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100187', '时间格式错误: %s', '時間格式錯誤: %s', 'Invalid time: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100280', '%s 的数值超出上限 %s!', '%s 的數值超出上限 %s!', 'The value of %s exceeds the maximum %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '100288', '%s 的数值超出下限 %s!', '%s 的數值超出下限 %s!', 'The value of %s is below the minimum %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('W', '200399', '单头资料已修改，是否重新计算单身自定义栏位?', '單頭資料已修改，是否重新計算單身自定義欄位?', 'The header changed. Recompute the user-defined columns of the rows?');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200570', '您没有权限修改这笔资料!', '您沒有權限修改這筆資料!', 'You may not change this record.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200571', '您没有权限修改以下资料: %s', '您沒有權限修改以下資料: %s', 'You may not change these rows: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200572', '您没有权限修改任何单身资料!', '您沒有權限修改任何單身資料!', 'You may not change any detail row.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200573', '您没有权限修改以下单身资料: %s', '您沒有權限修改以下單身資料: %s', 'You may not change these detail rows: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200574', '您没有权限修改任何子单身资料!', '您沒有權限修改任何子單身資料!', 'You may not change any sub-detail row.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200575', '您没有权限修改以下子单身资料: %s', '您沒有權限修改以下子單身資料: %s', 'You may not change these sub-detail rows: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '200820', '年份超出范围! %s', '年份超出範圍! %s', 'The year is out of range. %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000040', '查询被拒绝: 只能读取本公司的资料!', '查詢被拒絕: 只能讀取本公司的資料!', 'The query was refused: it may only read the data of this company.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000041', '查询超过 %s 秒，已被中止!', '查詢超過 %s 秒，已被中止!', 'The query ran longer than %s seconds and was stopped.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000042', '查询的值超过 %s MB 的上限!', '查詢的值超過 %s MB 的上限!', 'A value of the query exceeds the limit of %s MB.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000043', '查询结果超过 %s MB，请缩小查询条件!', '查詢結果超過 %s MB，請縮小查詢條件!', 'The answer of the query exceeds %s MB; narrow the condition.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000044', '此连接已有 %s 个服务器对象，请先释放一些!', '此連接已有 %s 個伺服器物件，請先釋放一些!', 'This session holds %s server objects, as many as it may; release some first.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000045', '服务器无法完成此请求，详情请见服务器日志。', '伺服器無法完成此請求，詳情請見伺服器日誌。', 'The server could not complete the request; the details are in the server log.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000046', '您没有此作业的权限: %s', '您沒有此作業的權限: %s', 'You have no right for this: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000047', '您没有新增资料的权限!', '您沒有新增資料的權限!', 'You have no right to add records.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000048', '您没有修改资料 %s 的权限!', '您沒有修改資料 %s 的權限!', 'You have no right to change record %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000049', '您没有删除资料 %s 的权限!', '您沒有刪除資料 %s 的權限!', 'You have no right to delete record %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000050', '资料 %s 已被其他用户删除!', '資料 %s 已被其他用戶刪除!', 'Record %s was deleted by another user.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000051', '资料 %s 读取后已被其他用户修改!', '資料 %s 讀取後已被其他用戶修改!', 'Record %s was changed by another user since it was read.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000085', '文件 %s 超过附件大小上限 %s MB，未加入!', '檔案 %s 超過附件大小上限 %s MB，未加入!', 'The file %s is larger than the attachment limit of %s MB and was not added.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000086', '您没有更改资料 %s 附件的权限!', '您沒有更改資料 %s 附件的權限!', 'You have no right to change the attachments of record %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000087', '附件 %s 已不存在!', '附件 %s 已不存在!', 'Attachment %s no longer exists.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000088', '无法读取文件 %s: %s', '無法讀取檔案 %s: %s', 'Cannot read the file %s: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000089', '无法写入文件 %s: %s', '無法寫入檔案 %s: %s', 'Cannot write the file %s: %s');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000075', '视图无法保存到 %s!', '視圖無法保存到 %s!', 'The grid views cannot be saved in %s.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000090', '公司、用户或密码错误!', '公司、用戶或密碼錯誤!', 'The company, the user id or the password is wrong.');
INSERT INTO ADMMS (MS001, MS002, MS003, MS004, MS005) VALUES ('E', '000095', '资料 %s 超出您的基础数据权限范围，不能保存!', '資料 %s 超出您的基礎資料權限範圍，不能保存!', 'The row %s lies outside your data limits and cannot be stored.');

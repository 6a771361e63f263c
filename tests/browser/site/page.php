<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Server page</title></head>
<body><p>Made by a server script.</p><p><a href="page.php?id=3#more">this page again</a>, <a href="./">home</a></p>
<p id="more">More.</p></body></html>

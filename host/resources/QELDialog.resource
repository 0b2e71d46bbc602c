# Texts of the dialog toolkit's own widgets, found after the resource files of a widget and its parents.
OkButton.Title = OK
CancelButton.Title = Cancel
ApplyButton.Title = Apply
CloseButton.Title = Close
HelpButton.Title = Help

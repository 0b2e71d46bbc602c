# Visible texts of the panel's contextual menu items.
TPSMCXEditionRemove.Title = Remove
TPSMCXEditionGenerate.Title = Generate dimensions

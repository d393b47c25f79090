-- Neovim's built-in client against `zorvik server`, headless: open a file, wait for its
-- diagnostics, read them with vim.diagnostic.get, apply the quick fix, see the finding gone.
-- Started by neovim_client.py with ZORVIK_BINARY and ZORVIK_FILE set; ends with :cquit on
-- failure. Written for Neovim 0.7 (vim.lsp.start_client; vim.lsp.start came with 0.8).
local function fail(message)
  io.stderr:write("FAIL " .. message .. "\n")
  vim.cmd("cquit 1")
end

local ok, err = pcall(function()
  vim.cmd("edit " .. vim.fn.fnameescape(os.getenv("ZORVIK_FILE")))
  local buffer = vim.api.nvim_get_current_buf()
  local client_id = vim.lsp.start_client({
    name = "zorvik",
    cmd = { os.getenv("ZORVIK_BINARY"), "server" },
    root_dir = vim.fn.fnamemodify(os.getenv("ZORVIK_FILE"), ":h"),
  })
  if not client_id then
    return fail("the client did not start")
  end
  vim.lsp.buf_attach_client(buffer, client_id)

  if not vim.wait(20000, function() return #vim.diagnostic.get(buffer) == 1 end, 50) then
    return fail("no diagnostic arrived: " .. vim.inspect(vim.diagnostic.get(buffer)))
  end
  local diagnostic = vim.diagnostic.get(buffer)[1]
  if diagnostic.source ~= "zorvik" or diagnostic.lnum ~= 0 or diagnostic.col ~= 6 then
    return fail("unexpected diagnostic " .. vim.inspect(diagnostic))
  end

  local params = {
    textDocument = vim.lsp.util.make_text_document_params(buffer),
    range = { start = { line = 0, character = 6 }, ["end"] = { line = 0, character = 7 } },
    context = { diagnostics = vim.lsp.diagnostic.get_line_diagnostics(buffer, 0) },
  }
  local responses = vim.lsp.buf_request_sync(buffer, "textDocument/codeAction", params, 10000)
  local actions = responses and responses[client_id] and responses[client_id].result or {}
  if #actions ~= 1 or actions[1].title ~= "Suppress ZV005 on this line" then
    return fail("unexpected code actions " .. vim.inspect(responses))
  end
  vim.lsp.util.apply_workspace_edit(actions[1].edit, "utf-16")
  local line = vim.api.nvim_buf_get_lines(buffer, 0, 1, false)[1]
  if line ~= "def f(x):  # noqa: ZV005" then
    return fail("the fix gave " .. line)
  end
  if not vim.wait(20000, function() return #vim.diagnostic.get(buffer) == 0 end, 50) then
    return fail("the finding stayed after the fix")
  end
  vim.lsp.stop_client(client_id)
  vim.wait(5000, function() return vim.lsp.client_is_stopped(client_id) end, 50)
end)
if not ok then
  fail(tostring(err))
end
io.stdout:write("ok   neovim " .. tostring(vim.version().minor) .. "\n")
vim.cmd("qall!")

// The page of mirelo-server: a box for share texts and the jobs as rows, kept current by the event stream.
// It is served under a strict Content-Security-Policy, so everything here is plain DOM work: no inline
// handlers, no style attributes in markup, no eval, and no request to any other host.
'use strict';

(function () {
    const Texts = {
        en: {
            linkLabel: 'Share texts or links',
            linkHint: 'Paste one or more share texts as the app copies them. Ctrl+Enter also starts.',
            submit: 'Download',
            tokenIntro: 'This server asks for its access token.',
            tokenLabel: 'Access token',
            tokenSubmit: 'Sign in',
            jobsTitle: 'Jobs',
            jobsEmpty: 'No jobs yet.',
            emptyLink: 'Paste a share text or a link first.',
            queueFull: 'The queue is full. Try again later.',
            queueFullIn: 'The queue is full. Try again in {s} s.',
            stopping: 'The server is stopping.',
            httpError: 'The server answered {status}.',
            networkError: 'The server cannot be reached.',
            wrongToken: 'This token is not the server’s.',
            emptyToken: 'Enter the token first.',
            signedIn: 'Signed in.',
            added: 'Added: {n}.',
            reconnecting: 'Connection lost; reconnecting…',
            kindVideo: 'Video',
            kindImages: 'Image post',
            kindUnknown: 'Item',
            noDesc: '(no description)',
            author: '@{author}',
            stateQueued: 'Queued',
            stateRunning: 'Downloading',
            stateSaved: 'Saved',
            stateExists: 'Already saved',
            stateArchived: 'In the archive',
            stateFailed: 'Failed',
            stateCancelled: 'Cancelled',
            speed: '{size}/s',
            left: '{time} left',
            progressLabel: 'Progress of {desc}',
            play: 'Play',
            open: 'Open',
            download: 'Download',
            playLabel: 'Play {file}',
            openLabel: 'Open {file}',
            downloadLabel: 'Download {file}',
            cancel: 'Cancel',
            remove: 'Remove',
            cancelLabel: 'Cancel {desc}',
            removeLabel: 'Remove {desc} from the list',
            announceSaved: 'Saved: {desc}',
            announceFailed: 'Failed: {desc}. {reason}',
            announceCancelled: 'Cancelled: {desc}',
            announceRemoved: 'Removed: {desc}',
        },
        zh: {
            linkLabel: '分享文本或链接',
            linkHint: '粘贴从应用复制的分享文本，可一次粘贴多条。按 Ctrl+Enter 也可开始。',
            submit: '解析下载',
            tokenIntro: '此服务器需要访问令牌。',
            tokenLabel: '访问令牌',
            tokenSubmit: '登录',
            jobsTitle: '任务',
            jobsEmpty: '还没有任务。',
            emptyLink: '请先粘贴分享文本或链接。',
            queueFull: '队列已满，请稍后再试。',
            queueFullIn: '队列已满，请 {s} 秒后再试。',
            stopping: '服务器正在停止。',
            httpError: '服务器返回 {status}。',
            networkError: '无法连接服务器。',
            wrongToken: '令牌不正确。',
            emptyToken: '请先输入令牌。',
            signedIn: '已登录。',
            added: '已添加：{n} 个。',
            reconnecting: '连接已断开，正在重新连接…',
            kindVideo: '视频',
            kindImages: '图文',
            kindUnknown: '作品',
            noDesc: '（无描述）',
            author: '@{author}',
            stateQueued: '排队中',
            stateRunning: '下载中',
            stateSaved: '已保存',
            stateExists: '已存在',
            stateArchived: '已在归档中',
            stateFailed: '失败',
            stateCancelled: '已取消',
            speed: '{size}/秒',
            left: '剩余 {time}',
            progressLabel: '{desc} 的进度',
            play: '播放',
            open: '打开',
            download: '下载',
            playLabel: '播放 {file}',
            openLabel: '打开 {file}',
            downloadLabel: '下载 {file}',
            cancel: '取消',
            remove: '移除',
            cancelLabel: '取消 {desc}',
            removeLabel: '从列表中移除 {desc}',
            announceSaved: '已保存：{desc}',
            announceFailed: '失败：{desc}。{reason}',
            announceCancelled: '已取消：{desc}',
            announceRemoved: '已移除：{desc}',
        },
    };

    // The first of the browser's languages that the page speaks; English for any other.
    function PickLanguage() {
        const languages = navigator.languages && navigator.languages.length ? navigator.languages
                                                                              : [navigator.language || 'en'];
        for (const language of languages) {
            const lower = String(language).toLowerCase();
            if (lower.startsWith('zh'))
                return 'zh';
            if (lower.startsWith('en'))
                return 'en';
        }
        return 'en';
    }

    const language = PickLanguage();
    const texts = Texts[language];

    function T(key, values) {
        let text = texts[key] !== undefined ? texts[key] : Texts.en[key];
        if (values) {
            for (const name of Object.keys(values))
                text = text.split('{' + name + '}').join(String(values[name]));
        }
        return text;
    }

    const RunningStates = new Set(['queued', 'running']);
    const StateKeys = {
        queued: 'stateQueued',
        running: 'stateRunning',
        saved: 'stateSaved',
        exists: 'stateExists',
        archived: 'stateArchived',
        failed: 'stateFailed',
        cancelled: 'stateCancelled',
    };

    // Sizes in binary units, as the command line writes them.
    function SizeText(bytes) {
        const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
        let value = Math.max(0, Number(bytes) || 0);
        let unit = 0;
        while (value >= 1024 && unit < units.length - 1) {
            value /= 1024;
            ++unit;
        }
        return unit === 0 ? value + ' B' : value.toFixed(1) + ' ' + units[unit];
    }

    function DurationText(seconds) {
        const whole = Math.max(0, Math.ceil(seconds));
        const h = Math.floor(whole / 3600);
        const m = Math.floor((whole % 3600) / 60);
        const s = whole % 60;
        const two = (n) => (n < 10 ? '0' : '') + n;
        return h > 0 ? h + ':' + two(m) + ':' + two(s) : m + ':' + two(s);
    }

    function FileName(path) {
        const parts = String(path).split('/');
        return parts[parts.length - 1] || String(path);
    }

    function Make(tag, className, text) {
        const element = document.createElement(tag);
        if (className)
            element.className = className;
        if (text !== undefined)
            element.textContent = text;
        return element;
    }

    // ---- Talking to the server ----

    class AuthNeeded extends Error {}

    // Calls the API; gives {status, body, headers}. A 401 that asks for the token shows the token form and
    // throws AuthNeeded, so that the caller's work waits for the sign-in and runs again after it.
    async function Api(method, path, body) {
        const options = {method: method, headers: {}, credentials: 'same-origin', cache: 'no-store'};
        if (method !== 'GET') {
            options.headers['Content-Type'] = 'application/json';
            if (body !== undefined)
                options.body = JSON.stringify(body);
        }
        const response = await fetch(path, options);
        let parsed = null;
        const text = await response.text();
        if (text) {
            try {
                parsed = JSON.parse(text);
            } catch (e) {
                parsed = null;
            }
        }
        if (response.status === 401 && parsed && parsed.auth === 'token' && path !== '/api/session') {
            AskForToken();
            throw new AuthNeeded();
        }
        return {status: response.status, body: parsed, headers: response.headers};
    }

    // ---- Announcements ----

    const statusRegion = document.getElementById('status');
    let announceTimer = 0;
    function Announce(text) {
        // Emptied first, so that the same words said twice are read twice.
        statusRegion.textContent = '';
        window.clearTimeout(announceTimer);
        announceTimer = window.setTimeout(() => {
            statusRegion.textContent = text;
        }, 50);
    }

    // ---- The rows ----

    const list = document.getElementById('jobs');
    const emptyNote = document.getElementById('jobs-empty');
    const rows = new Map(); // job id → {element, parts, record}

    // What names a job: its description, or the link while the item is not known (or never was).
    function DescOf(record) {
        if (record.desc)
            return String(record.desc);
        return record.link ? String(record.link) : T('noDesc');
    }

    function ReasonOf(record) {
        const step = record.step ? String(record.step) : '';
        const reason = record.reason ? String(record.reason) : '';
        if (step && reason)
            return step + ': ' + reason;
        return step || reason;
    }

    function NewRow(id) {
        const element = Make('li', 'job');
        element.dataset.job = id;

        const thumb = Make('div', 'thumb');
        const info = Make('div', 'info');
        const head = Make('p', 'head');
        const kind = Make('span', 'kind');
        const state = Make('span', 'state');
        head.append(kind, state);
        const desc = Make('p', 'desc');
        const author = Make('p', 'author');
        const progressLine = Make('div', 'progress-line');
        const progress = Make('progress', 'bar');
        const percent = Make('span', 'percent');
        const rate = Make('span', 'rate');
        const left = Make('span', 'left');
        const figures = Make('p', 'figures');
        figures.append(percent, rate, left);
        progressLine.append(progress, figures);
        const reason = Make('p', 'reason');
        reason.hidden = true;
        const files = Make('ul', 'files');
        const actions = Make('div', 'actions');
        const button = Make('button', 'action');
        button.type = 'button';
        button.addEventListener('click', () => ActOn(id));
        actions.append(button);
        info.append(head, desc, author, progressLine, reason, files);
        element.append(thumb, info, actions);
        return {
            element: element,
            parts: {thumb, kind, state, desc, author, progressLine, progress, percent, rate, left, reason, files,
                    button},
            record: null,
            filesKey: null,
            thumbKey: null,
        };
    }

    function ShowThumb(row, record) {
        const key = (record.cover || '') + '|' + (record.kind || '');
        if (row.thumbKey === key)
            return;
        row.thumbKey = key;
        const thumb = row.parts.thumb;
        thumb.replaceChildren();
        if (record.cover) {
            const image = Make('img');
            image.alt = '';
            image.loading = 'lazy';
            image.decoding = 'async';
            image.src = String(record.cover);
            // A cover that does not load gives way to the kind's icon.
            image.addEventListener('error', () => {
                thumb.replaceChildren(Make('span', 'icon icon-' + KindClass(record.kind)));
            });
            thumb.append(image);
        } else {
            thumb.append(Make('span', 'icon icon-' + KindClass(record.kind)));
        }
    }

    function KindClass(kind) {
        return kind === 'video' || kind === 'images' ? kind : 'unknown';
    }

    function ShowProgress(row, record) {
        const p = row.parts;
        const progress = record.progress || {};
        const bytes = Math.max(0, Number(progress.bytes) || 0);
        const total = Number(progress.total);
        const perSecond = Math.max(0, Number(progress.bytes_per_second) || 0);
        const state = record.state;
        const done = state === 'saved' || state === 'exists' || state === 'archived';
        const known = total > 0;
        if (done) {
            p.progress.max = 1;
            p.progress.value = 1;
        } else if (known) {
            p.progress.max = total;
            p.progress.value = Math.min(bytes, total);
        } else if (state === 'running') {
            p.progress.removeAttribute('value'); // indeterminate: the size is not known
        } else {
            p.progress.max = 1;
            p.progress.value = 0;
        }
        const running = state === 'running';
        const shown = known ? Math.min(bytes, total) : bytes;
        const sizeText = known ? SizeText(shown) + ' / ' + SizeText(total) : shown > 0 ? SizeText(shown) : '';
        let percentText = '';
        let rateText = '';
        let leftText = '';
        if (done) {
            percentText = '100%';
            const size = Math.max(bytes, known ? total : 0);
            rateText = size > 0 ? SizeText(size) : '';
        } else if (running) {
            percentText = known ? Math.floor((shown * 100) / total) + '%' : '';
            if (perSecond > 0) {
                rateText = T('speed', {size: SizeText(perSecond)});
                leftText = known && total > bytes ? T('left', {time: DurationText((total - bytes) / perSecond)})
                                                  : sizeText;
            } else {
                rateText = sizeText;
            }
        } else if (bytes > 0) {
            // A cancelled or failed job keeps its part for a later resume: how far it got.
            percentText = known ? Math.floor((shown * 100) / total) + '%' : '';
            rateText = sizeText;
        }
        p.percent.textContent = percentText;
        p.rate.textContent = rateText;
        p.left.textContent = leftText;
        // A job that failed before any byte came has no progress to show.
        p.progressLine.hidden = (state === 'failed' || state === 'cancelled') && bytes === 0;
        p.progress.setAttribute('aria-label', T('progressLabel', {desc: DescOf(record)}));
        if (percentText)
            p.progress.setAttribute('aria-valuetext', percentText);
        else
            p.progress.removeAttribute('aria-valuetext');
    }

    function ShowFiles(row, record) {
        const files = Array.isArray(record.files) ? record.files : [];
        const key = JSON.stringify(files);
        if (row.filesKey === key)
            return;
        row.filesKey = key;
        const list = row.parts.files;
        list.replaceChildren();
        for (const file of files) {
            if (!file || typeof file !== 'object' || !file.url)
                continue;
            const name = FileName(file.path || file.url);
            const item = Make('li', 'file');
            const label = Make('span', 'file-name', name);
            if (file.bytes !== undefined && file.bytes !== null)
                label.title = SizeText(file.bytes);
            const media = file.media !== false;
            const play = Make('a', 'play', T(media ? 'play' : 'open'));
            play.href = String(file.url);
            play.target = '_blank';
            play.rel = 'noopener';
            play.setAttribute('aria-label', T(media ? 'playLabel' : 'openLabel', {file: name}));
            const save = Make('a', 'download', T('download'));
            save.href = String(file.url);
            save.setAttribute('download', name);
            save.setAttribute('aria-label', T('downloadLabel', {file: name}));
            item.append(label, play, save);
            list.append(item);
        }
        list.hidden = list.childElementCount === 0;
    }

    function ShowRecord(row, record) {
        const p = row.parts;
        const previous = row.record;
        row.record = record;
        const state = StateKeys[record.state] ? record.state : 'queued';
        row.element.dataset.state = state;
        p.kind.textContent =
            T(record.kind === 'video' ? 'kindVideo' : record.kind === 'images' ? 'kindImages' : 'kindUnknown');
        p.state.textContent = T(StateKeys[state]);
        p.state.className = 'state state-' + state;
        p.desc.textContent = DescOf(record);
        p.desc.classList.toggle('is-link', !record.desc && !!record.link);
        p.author.textContent = record.author ? T('author', {author: record.author}) : '';
        p.author.hidden = !record.author;
        ShowThumb(row, record);
        ShowProgress(row, record);
        const failed = state === 'failed';
        const reason = ReasonOf(record);
        p.reason.hidden = !(failed && reason);
        p.reason.textContent = failed ? reason : '';
        ShowFiles(row, record);
        const running = RunningStates.has(state);
        p.button.textContent = T(running ? 'cancel' : 'remove');
        p.button.className = 'action ' + (running ? 'cancel' : 'remove');
        p.button.setAttribute('aria-label', T(running ? 'cancelLabel' : 'removeLabel', {desc: DescOf(record)}));

        // A job that ends while the page watches is told to a screen reader.
        if (previous && previous.state !== record.state) {
            if (state === 'saved' || state === 'exists' || state === 'archived')
                Announce(T('announceSaved', {desc: DescOf(record)}));
            else if (state === 'failed')
                Announce(T('announceFailed', {desc: DescOf(record), reason: reason}));
            else if (state === 'cancelled')
                Announce(T('announceCancelled', {desc: DescOf(record)}));
        }
    }

    function UpdateEmpty() {
        emptyNote.hidden = rows.size > 0;
    }

    // Shows a record: a new job goes on top, a known one changes in place, so that focus stays where it is.
    function Upsert(record, atEnd) {
        if (!record || typeof record !== 'object' || record.job === undefined || record.job === null)
            return;
        const id = String(record.job);
        let row = rows.get(id);
        if (!row) {
            row = NewRow(id);
            rows.set(id, row);
            if (atEnd)
                list.append(row.element);
            else
                list.prepend(row.element);
        }
        ShowRecord(row, record);
        UpdateEmpty();
    }

    // Takes a row away; focus that was in it moves to the next row's button, else to the box.
    function Forget(id) {
        const row = rows.get(String(id));
        if (!row)
            return;
        const hadFocus = row.element.contains(document.activeElement);
        const next = row.element.nextElementSibling || row.element.previousElementSibling;
        row.element.remove();
        rows.delete(String(id));
        UpdateEmpty();
        if (hadFocus) {
            const target = next ? next.querySelector('button') : document.getElementById('link');
            if (target)
                target.focus();
        }
    }

    // A button stays enabled while its request runs (a disabled button would drop the keyboard's focus);
    // a second press meanwhile does nothing.
    async function ActOn(id) {
        const row = rows.get(id);
        if (!row || row.busy)
            return;
        const record = row.record;
        row.busy = true;
        row.parts.button.setAttribute('aria-disabled', 'true');
        try {
            const answer = await Api('DELETE', '/api/jobs/' + encodeURIComponent(id));
            if (answer.status === 200 && answer.body && answer.body.forgotten) {
                Forget(id);
                Announce(T('announceRemoved', {desc: DescOf(record)}));
            } else if (answer.status === 200 && answer.body && answer.body.job !== undefined) {
                // The stream may have told the end already; the answer, made before it, must not undo it.
                const now = rows.get(id);
                if (now && RunningStates.has(now.record.state))
                    Upsert(answer.body);
            } else if (answer.status === 404) {
                Forget(id);
            } else {
                Announce(ErrorText(answer));
            }
        } catch (e) {
            if (e instanceof AuthNeeded)
                pending.add(() => ActOn(id));
            else
                Announce(T('networkError'));
        } finally {
            row.busy = false;
            row.parts.button.removeAttribute('aria-disabled');
        }
    }

    function ErrorText(answer) {
        if (answer.body && typeof answer.body.error === 'string' && answer.body.error)
            return answer.body.error;
        if (answer.status === 429) {
            const after = Number(answer.headers && answer.headers.get('Retry-After'));
            return after > 0 ? T('queueFullIn', {s: after}) : T('queueFull');
        }
        if (answer.status === 503)
            return T('stopping');
        return T('httpError', {status: answer.status});
    }

    // ---- The box ----

    const form = document.getElementById('add-form');
    const box = document.getElementById('link');
    const submitButton = document.getElementById('submit');
    const linkError = document.getElementById('link-error');

    function ShowLinkError(text) {
        linkError.textContent = text;
        linkError.hidden = !text;
        if (text) {
            box.setAttribute('aria-invalid', 'true');
            Announce(text);
        } else {
            box.removeAttribute('aria-invalid');
        }
    }

    let submitting = false;

    async function Submit() {
        if (submitting)
            return;
        const text = box.value;
        if (!text.trim()) {
            ShowLinkError(T('emptyLink'));
            box.focus();
            return;
        }
        submitting = true;
        submitButton.setAttribute('aria-disabled', 'true');
        try {
            const answer = await Api('POST', '/api/jobs', {link: text});
            if (answer.status === 202 || answer.status === 200 || answer.status === 201) {
                const records = answer.body && Array.isArray(answer.body.jobs) ? answer.body.jobs
                                                                                : [answer.body];
                // A row the stream brought first is newer than this answer.
                for (const record of records) {
                    if (record && !rows.has(String(record.job)))
                        Upsert(record);
                }
                ShowLinkError('');
                box.value = '';
                Announce(T('added', {n: records.length}));
            } else if (answer.status === 429) {
                // The queue's own words are less use here than when to try again.
                const after = Number(answer.headers.get('Retry-After'));
                ShowLinkError(after > 0 ? T('queueFullIn', {s: after}) : T('queueFull'));
            } else {
                ShowLinkError(ErrorText(answer));
            }
        } catch (e) {
            if (e instanceof AuthNeeded)
                pending.add(Submit);
            else
                ShowLinkError(T('networkError'));
        } finally {
            submitting = false;
            submitButton.removeAttribute('aria-disabled');
        }
    }

    form.addEventListener('submit', (event) => {
        event.preventDefault();
        Submit();
    });
    box.addEventListener('keydown', (event) => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
            event.preventDefault();
            Submit();
        }
    });
    box.addEventListener('input', () => {
        if (!linkError.hidden)
            ShowLinkError('');
    });

    // ---- The token ----

    const tokenForm = document.getElementById('token-form');
    const tokenField = document.getElementById('token');
    const tokenError = document.getElementById('token-error');
    const tokenButton = document.getElementById('token-submit');
    const pending = new Set(); // what waits for the sign-in, run again after it

    function AskForToken() {
        if (!tokenForm.hidden)
            return;
        tokenForm.hidden = false;
        StopEvents();
        tokenField.focus();
        Announce(T('tokenIntro'));
    }

    function ShowTokenError(text) {
        tokenError.textContent = text;
        tokenError.hidden = !text;
        if (text) {
            tokenField.setAttribute('aria-invalid', 'true');
            Announce(text);
        } else {
            tokenField.removeAttribute('aria-invalid');
        }
    }

    tokenForm.addEventListener('submit', async (event) => {
        event.preventDefault();
        const token = tokenField.value.trim();
        if (!token) {
            ShowTokenError(T('emptyToken'));
            tokenField.focus();
            return;
        }
        if (tokenButton.getAttribute('aria-disabled') === 'true')
            return;
        tokenButton.setAttribute('aria-disabled', 'true');
        try {
            const answer = await Api('POST', '/api/session', {token: token});
            if (answer.status === 204 || answer.status === 200) {
                tokenField.value = '';
                ShowTokenError('');
                tokenForm.hidden = true;
                Announce(T('signedIn'));
                box.focus();
                const work = Array.from(pending);
                pending.clear();
                // A load that was under way when the token was asked for ended without the list.
                if (loading)
                    await loading;
                await Load();
                for (const again of work)
                    again();
            } else if (answer.status === 401 || answer.status === 403) {
                ShowTokenError(T('wrongToken'));
                tokenField.select();
            } else {
                ShowTokenError(ErrorText(answer));
            }
        } catch (e) {
            ShowTokenError(T('networkError'));
        } finally {
            tokenButton.removeAttribute('aria-disabled');
        }
    });

    // ---- The list and the event stream ----

    const connection = document.getElementById('connection');
    let events = null;
    let loading = null;
    let retryDelay = 1000;
    let retryTimer = 0;

    function ShowConnection(text) {
        connection.textContent = text;
        connection.hidden = !text;
    }

    // The list as the server has it now replaces the rows: a job forgotten while the stream was down goes.
    async function LoadList() {
        const answer = await Api('GET', '/api/jobs?limit=100');
        if (answer.status !== 200 || !answer.body || !Array.isArray(answer.body.jobs))
            throw new Error(ErrorText(answer));
        const records = answer.body.jobs.filter((r) => r && r.job !== undefined && r.job !== null);
        const seen = new Set(records.map((r) => String(r.job)));
        for (const id of Array.from(rows.keys())) {
            if (!seen.has(id))
                Forget(id);
        }
        // Newest first, as the server lists them. Only rows out of place move, so focus stays put.
        records.forEach((record, place) => {
            Upsert(record, true);
            const element = rows.get(String(record.job)).element;
            const there = list.children[place];
            if (there !== element)
                list.insertBefore(element, there || null);
        });
    }

    async function Load() {
        if (loading)
            return loading;
        loading = (async () => {
            try {
                await LoadList();
                ShowConnection('');
                retryDelay = 1000;
                StartEvents();
            } catch (e) {
                // Asked for the token: the sign-in loads the list again.
                if (!(e instanceof AuthNeeded)) {
                    ShowConnection(T('reconnecting'));
                    ScheduleLoad();
                }
            } finally {
                loading = null;
            }
        })();
        return loading;
    }

    function ScheduleLoad() {
        window.clearTimeout(retryTimer);
        retryTimer = window.setTimeout(Load, retryDelay);
        retryDelay = Math.min(retryDelay * 2, 15000);
    }

    function StopEvents() {
        if (events) {
            events.close();
            events = null;
        }
    }

    function StartEvents() {
        if (events)
            return;
        const source = new EventSource('/api/events');
        events = source;
        source.addEventListener('job', (event) => {
            try {
                Upsert(JSON.parse(event.data));
            } catch (e) {
                // A message this page cannot read changes nothing.
            }
        });
        source.addEventListener('forget', (event) => {
            try {
                const message = JSON.parse(event.data);
                if (message && message.job !== undefined)
                    Forget(String(message.job));
            } catch (e) {
                // As above.
            }
        });
        source.addEventListener('open', () => {
            ShowConnection('');
        });
        source.addEventListener('error', () => {
            if (events !== source)
                return;
            ShowConnection(T('reconnecting'));
            // EventSource tries again by itself after a dropped stream, but gives up after an answer that is
            // not a stream (a 401, a restart's 503); the list then says what happened, and starts a new one.
            if (source.readyState === EventSource.CLOSED) {
                events = null;
                ScheduleLoad();
            } else {
                Load();
            }
        });
    }

    // ---- Start ----

    document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
    for (const element of document.querySelectorAll('[data-text]'))
        element.textContent = T(element.dataset.text);
    document.title = 'Mirelo';
    UpdateEmpty();
    Load();
})();
